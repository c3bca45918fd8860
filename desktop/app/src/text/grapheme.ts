// Grapheme clusters by the planner's own rules, so that every webview and device cuts names alike.
// They follow Unicode's extended grapheme clusters without Prepend, SpacingMark outside Mc and the
// Indic conjunct rule; Intl.Segmenter gives other answers for those.

// Extended_Pictographic code points that are emoji or unassigned, as inclusive [from, to] pairs.
const PICTOGRAPHIC = new Uint32Array([
  0xA9, 0xA9, 0xAE, 0xAE, 0x203C, 0x203C, 0x2049, 0x2049, 0x2122, 0x2122, 0x2139, 0x2139,
  0x2194, 0x2199, 0x21A9, 0x21AA, 0x231A, 0x231B, 0x2328, 0x2328, 0x23CF, 0x23CF, 0x23E9, 0x23F3,
  0x23F8, 0x23FA, 0x24C2, 0x24C2, 0x25AA, 0x25AB, 0x25B6, 0x25B6, 0x25C0, 0x25C0, 0x25FB, 0x25FE,
  0x2600, 0x2604, 0x260E, 0x260E, 0x2611, 0x2611, 0x2614, 0x2615, 0x2618, 0x2618, 0x261D, 0x261D,
  0x2620, 0x2620, 0x2622, 0x2623, 0x2626, 0x2626, 0x262A, 0x262A, 0x262E, 0x262F, 0x2638, 0x263A,
  0x2640, 0x2640, 0x2642, 0x2642, 0x2648, 0x2653, 0x265F, 0x2660, 0x2663, 0x2663, 0x2665, 0x2666,
  0x2668, 0x2668, 0x267B, 0x267B, 0x267E, 0x267F, 0x2692, 0x2697, 0x2699, 0x2699, 0x269B, 0x269C,
  0x26A0, 0x26A1, 0x26A7, 0x26A7, 0x26AA, 0x26AB, 0x26B0, 0x26B1, 0x26BD, 0x26BE, 0x26C4, 0x26C5,
  0x26C8, 0x26C8, 0x26CE, 0x26CF, 0x26D1, 0x26D1, 0x26D3, 0x26D4, 0x26E9, 0x26EA, 0x26F0, 0x26F5,
  0x26F7, 0x26FA, 0x26FD, 0x26FD, 0x2702, 0x2702, 0x2705, 0x2705, 0x2708, 0x270D, 0x270F, 0x270F,
  0x2712, 0x2712, 0x2714, 0x2714, 0x2716, 0x2716, 0x271D, 0x271D, 0x2721, 0x2721, 0x2728, 0x2728,
  0x2733, 0x2734, 0x2744, 0x2744, 0x2747, 0x2747, 0x274C, 0x274C, 0x274E, 0x274E, 0x2753, 0x2755,
  0x2757, 0x2757, 0x2763, 0x2764, 0x2795, 0x2797, 0x27A1, 0x27A1, 0x27B0, 0x27B0, 0x27BF, 0x27BF,
  0x2934, 0x2935, 0x2B05, 0x2B07, 0x2B1B, 0x2B1C, 0x2B50, 0x2B50, 0x2B55, 0x2B55, 0x3030, 0x3030,
  0x303D, 0x303D, 0x3297, 0x3297, 0x3299, 0x3299, 0x1F004, 0x1F004, 0x1F02C, 0x1F02F,
  0x1F094, 0x1F09F, 0x1F0AF, 0x1F0B0, 0x1F0C0, 0x1F0C0, 0x1F0CF, 0x1F0D0, 0x1F0F6, 0x1F0FF,
  0x1F170, 0x1F171, 0x1F17E, 0x1F17F, 0x1F18E, 0x1F18E, 0x1F191, 0x1F19A, 0x1F1AE, 0x1F1E5,
  0x1F201, 0x1F20F, 0x1F21A, 0x1F21A, 0x1F22F, 0x1F22F, 0x1F232, 0x1F23A, 0x1F23C, 0x1F23F,
  0x1F249, 0x1F25F, 0x1F266, 0x1F321, 0x1F324, 0x1F393, 0x1F396, 0x1F397, 0x1F399, 0x1F39B,
  0x1F39E, 0x1F3F0, 0x1F3F3, 0x1F3F5, 0x1F3F7, 0x1F3FA, 0x1F400, 0x1F4FD, 0x1F4FF, 0x1F53D,
  0x1F549, 0x1F54E, 0x1F550, 0x1F567, 0x1F56F, 0x1F570, 0x1F573, 0x1F57A, 0x1F587, 0x1F587,
  0x1F58A, 0x1F58D, 0x1F590, 0x1F590, 0x1F595, 0x1F596, 0x1F5A4, 0x1F5A5, 0x1F5A8, 0x1F5A8,
  0x1F5B1, 0x1F5B2, 0x1F5BC, 0x1F5BC, 0x1F5C2, 0x1F5C4, 0x1F5D1, 0x1F5D3, 0x1F5DC, 0x1F5DE,
  0x1F5E1, 0x1F5E1, 0x1F5E3, 0x1F5E3, 0x1F5E8, 0x1F5E8, 0x1F5EF, 0x1F5EF, 0x1F5F3, 0x1F5F3,
  0x1F5FA, 0x1F64F, 0x1F680, 0x1F6C5, 0x1F6CB, 0x1F6D2, 0x1F6D5, 0x1F6E5, 0x1F6E9, 0x1F6E9,
  0x1F6EB, 0x1F6F0, 0x1F6F3, 0x1F6FF, 0x1F7DA, 0x1F7FF, 0x1F80C, 0x1F80F, 0x1F848, 0x1F84F,
  0x1F85A, 0x1F85F, 0x1F888, 0x1F88F, 0x1F8AE, 0x1F8AF, 0x1F8BC, 0x1F8BF, 0x1F8C2, 0x1F8CF,
  0x1F8D9, 0x1F8FF, 0x1F90C, 0x1F93A, 0x1F93C, 0x1F945, 0x1F947, 0x1F9FF, 0x1FA58, 0x1FA5F,
  0x1FA6E, 0x1FAFF, 0x1FC00, 0x1FFFD,
]);

function isExtendedPictographic(cp: number): boolean {
  if (cp < 0xa9) return false;
  let lo = 0;
  let hi = PICTOGRAPHIC.length / 2 - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (cp < PICTOGRAPHIC[mid * 2]!) hi = mid - 1;
    else if (cp > PICTOGRAPHIC[mid * 2 + 1]!) lo = mid + 1;
    else return true;
  }
  return false;
}

function isRegionalIndicator(cp: number): boolean {
  return cp >= 0x1f1e6 && cp <= 0x1f1ff;
}

export const EmojiProperties = {
  isExtendedPictographic,
  isRegionalIndicator,
  /** Number of ranges in the table. */
  rangeCount: PICTOGRAPHIC.length / 2,
} as const;

const enum Hangul { None, L, V, T, LV, LVT }

function hangulType(cp: number): Hangul {
  if (cp < 0x1100) return Hangul.None;
  if (cp <= 0x115f || (cp >= 0xa960 && cp <= 0xa97c)) return Hangul.L;
  if ((cp >= 0x1160 && cp <= 0x11a7) || (cp >= 0xd7b0 && cp <= 0xd7c6)) return Hangul.V;
  if ((cp >= 0x11a8 && cp <= 0x11ff) || (cp >= 0xd7cb && cp <= 0xd7fb)) return Hangul.T;
  if (cp >= 0xac00 && cp <= 0xd7a3) return (cp - 0xac00) % 28 === 0 ? Hangul.LV : Hangul.LVT;
  return Hangul.None;
}

const CR = 0x0d;
const LF = 0x0a;
const ZWJ = 0x200d;

/** Categories Cc, Zl and Zp. */
function isControl(cp: number): boolean {
  return cp <= 0x1f || (cp >= 0x7f && cp <= 0x9f) || cp === 0x2028 || cp === 0x2029;
}

const MARK = /^\p{M}$/u;

function isExtend(cp: number): boolean {
  if (cp < 0x300) return false;
  if (cp === 0x200c || cp === 0xfe0f || cp === 0xfe0e || cp === 0x20e3) return true;
  if ((cp >= 0xe0020 && cp <= 0xe007f) || (cp >= 0x1f3fb && cp <= 0x1f3ff)) return true;
  return MARK.test(String.fromCodePoint(cp));
}

function joinsHangul(prev: Hangul, next: Hangul): boolean {
  switch (prev) {
    case Hangul.L: return next === Hangul.L || next === Hangul.V || next === Hangul.LV || next === Hangul.LVT;
    case Hangul.LV:
    case Hangul.V: return next === Hangul.V || next === Hangul.T;
    case Hangul.LVT:
    case Hangul.T: return next === Hangul.T;
    default: return false;
  }
}

/**
 * Walks the cluster boundaries after the start; `visit` gets each UTF-16 offset and stops the
 * walk by returning false. The final boundary (the text's length) is not visited.
 */
function walk(text: string, visit: (offset: number) => boolean): void {
  let prev = -1;
  let prevHangul = Hangul.None;
  let riCount = 0;
  let pictographic = false;
  let joiner = false;
  for (let i = 0; i < text.length;) {
    const c = text.codePointAt(i)!;
    const hangul = hangulType(c);
    const extend = isExtend(c);
    const ri = isRegionalIndicator(c);
    const pict = isExtendedPictographic(c);
    let boundary: boolean;
    if (prev < 0) boundary = true;
    else if (prev === CR && c === LF) boundary = false;
    else if (prev === CR || prev === LF || isControl(prev) || isControl(c)) boundary = true;
    else if (joinsHangul(prevHangul, hangul)) boundary = false;
    else if (extend || c === ZWJ) boundary = false;
    else if (joiner && pict) boundary = false;
    else if (ri && isRegionalIndicator(prev) && riCount % 2 === 1) boundary = false;
    else boundary = true;

    if (boundary && prev >= 0 && !visit(i)) return;

    riCount = ri ? (boundary || !isRegionalIndicator(prev) ? 1 : riCount + 1) : 0;
    joiner = c === ZWJ && pictographic;
    pictographic = pict || (extend && !boundary && pictographic);
    prev = c;
    prevHangul = hangul;
    i += c > 0xffff ? 2 : 1;
  }
}

/** UTF-16 offsets of the cluster boundaries, from 0 to the text's length ([0] for the empty text). */
export function graphemeBoundaries(text: string): number[] {
  const out = [0];
  walk(text, (offset) => {
    out.push(offset);
    return true;
  });
  if (text.length > 0) out.push(text.length);
  return out;
}

export function graphemeCount(text: string): number {
  if (text.length === 0) return 0;
  let count = 1;
  walk(text, () => {
    count += 1;
    return true;
  });
  return count;
}

/** The text up to its n-th cluster boundary; the whole text when it has fewer clusters. */
export function graphemePrefix(text: string, n: number): string {
  if (n <= 0 || text.length === 0) return '';
  let end = text.length;
  let seen = 0;
  walk(text, (offset) => {
    seen += 1;
    if (seen < n) return true;
    end = offset;
    return false;
  });
  return text.slice(0, end);
}

export function firstGrapheme(text: string): string {
  return graphemePrefix(text, 1);
}
