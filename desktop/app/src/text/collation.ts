// Sorting of list items by name, the same in every webview: numbers by value, Latin expansions,
// kana by reading; only Chinese characters go to the platform's collation.

export type CollationClass = 'space' | 'symbol' | 'digits' | 'latin' | 'hangul' | 'kana' | 'han' | 'other';

export interface CollationElement {
  kind: CollationClass;
  /** Primary weight within the class (unsigned 64-bit). */
  value: bigint;
  /** The character, for "han" only. */
  text: string;
  /** Tertiary distinction: kana size and script, expanded letters, the long-vowel mark. */
  special: number;
  caseBit: 0 | 1;
  width: number;
  /** Combining marks that followed the unit. */
  marks: string;
  significant: boolean;
}

export interface CollationKey {
  text: string;
  elements: CollationElement[];
}

type Language = 'ko' | 'ja' | '';

const CLASS_ORDER: Readonly<Record<Language, readonly CollationClass[]>> = {
  ko: ['space', 'symbol', 'digits', 'hangul', 'han', 'latin', 'other', 'kana'],
  ja: ['space', 'symbol', 'digits', 'latin', 'kana', 'han', 'other', 'hangul'],
  '': ['space', 'symbol', 'digits', 'latin', 'other', 'hangul', 'kana', 'han'],
};

const MARKS_JA = [0x3005, 0x309d, 0x30fd, 0x30fc];
const MARKS_OTHER = [0x3005, 0x309d, 0x30fc, 0x30fd];

const W = 2 ** 21;

// prettier-ignore
const PUNCTUATION_ORDER = [
  0x5f, 0x2d, 0x2013, 0x2014, 0x301c, 0x30fb, 0x2c, 0x3001, 0x3b, 0x3a, 0x21,
  0xa1, 0x3f, 0xbf, 0x2e, 0x2026, 0x3002, 0xb7, 0x27, 0x2018, 0x2019, 0x22,
  0x201c, 0x201d, 0xab, 0xbb, 0x28, 0x29, 0x5b, 0x5d, 0x7b, 0x7d, 0x3008,
  0x3009, 0x300a, 0x300b, 0x300c, 0x300d, 0x300e, 0x300f, 0x3010, 0x3011, 0xa7, 0xb6,
  0x40, 0x2a, 0x2f, 0x5c, 0x26, 0x23, 0x25, 0x2022, 0x203b, 0x60, 0x5e,
  0xb0, 0xa9, 0xae, 0x2190, 0x2192, 0x2b, 0x3c, 0x3d, 0x3e, 0x7c, 0x7e,
];
const PUNCTUATION_POSITION = new Map(PUNCTUATION_ORDER.map((cp, i) => [cp, i]));

/** Latin letters that sort as other letters: replacement, the added mark, the special level. */
const EXPANSIONS = new Map<number, [string, string, number]>([
  [0xdf, ['ss', '', 1]], [0x1e9e, ['ss', '', 1]],
  [0xe6, ['ae', '\u0338', 0]], [0xc6, ['ae', '\u0338', 0]],
  [0x153, ['oe', '\u0338', 0]], [0x152, ['oe', '\u0338', 0]],
  [0xf8, ['o', '\u0338', 0]], [0xd8, ['o', '\u0338', 0]],
  [0x142, ['l', '\u0337', 0]], [0x141, ['l', '\u0337', 0]],
  [0x111, ['d', '\u0335', 0]], [0x110, ['d', '\u0335', 0]],
  [0xf0, ['d', '\u0336', 0]], [0xd0, ['d', '\u0336', 0]],
]);

const SMALL_KANA = new Map<number, number>([
  [0x3041, 0x3042], [0x3043, 0x3044], [0x3045, 0x3046], [0x3047, 0x3048], [0x3049, 0x304a], [0x3063, 0x3064],
  [0x3083, 0x3084], [0x3085, 0x3086], [0x3087, 0x3088], [0x308e, 0x308f], [0x3095, 0x304b], [0x3096, 0x3051],
]);

// The long-vowel mark after a kana takes the vowel of that kana's row.
const VOWEL_OF = new Map<number, number>();
for (const [row, vowel] of [
  ['あかさたなはまやらわ', 'あ'], ['いきしちにひみりゐ', 'い'], ['うくすつぬふむゆる', 'う'],
  ['えけせてねへめれゑ', 'え'], ['おこそとのほもよろを', 'お'],
] as const) {
  for (const ch of row) VOWEL_OF.set(ch.codePointAt(0)!, vowel.codePointAt(0)!);
}

const RE = {
  digit: /^\p{Nd}$/u,
  mark: /^\p{M}$/u,
  skipped: /^[\p{Cf}\p{Cc}]$/u,
  space: /^[\p{Zs}\p{Zl}\p{Zp}]$/u,
  latin: /^\p{Script=Latin}$/u,
  hangul: /^\p{Script=Hangul}$/u,
  hiragana: /^\p{Script=Hiragana}$/u,
  katakana: /^\p{Script=Katakana}$/u,
  han: /^\p{Script=Han}$/u,
  punctuation: /^\p{P}$/u,
  currency: /^\p{Sc}$/u,
  letter: /^\p{L}$/u,
  modifier: /^\p{Lm}$/u,
  upper: /^[\p{Lu}\p{Lt}]$/u,
};

const enum Kind { Digit, Mark, Skip, Space, Latin, Hangul, Hiragana, KatakanaLetter, Katakana, Han, Punctuation, Currency, Letter, Symbol }

interface CodePointInfo {
  kind: Kind;
  digit: number;
  lower: number;
  caseBit: 0 | 1;
}

const infoCache = new Map<number, CodePointInfo>();

function lowerOf(cp: number): number {
  const lower = String.fromCodePoint(cp).toLowerCase();
  const first = lower.codePointAt(0)!;
  return lower.length === (first > 0xffff ? 2 : 1) ? first : cp;
}

function digitValue(cp: number): number {
  if (cp <= 0x7f) return cp - 0x30;
  let start = cp;
  while (start > 0 && RE.digit.test(String.fromCodePoint(start - 1))) start--;
  return (cp - start) % 10;
}

function infoOf(cp: number): CodePointInfo {
  const cached = infoCache.get(cp);
  if (cached !== undefined) return cached;
  const c = String.fromCodePoint(cp);
  let kind: Kind;
  if (RE.digit.test(c)) kind = Kind.Digit;
  else if (RE.mark.test(c)) kind = Kind.Mark;
  else if (RE.skipped.test(c)) kind = Kind.Skip;
  else if (RE.space.test(c)) kind = Kind.Space;
  else if (RE.latin.test(c)) kind = Kind.Latin;
  else if (RE.hangul.test(c)) kind = Kind.Hangul;
  else if (RE.hiragana.test(c)) kind = Kind.Hiragana;
  else if (cp >= 0x30a1 && cp <= 0x30f6) kind = Kind.KatakanaLetter;
  else if (RE.katakana.test(c)) kind = Kind.Katakana;
  else if (RE.han.test(c)) kind = Kind.Han;
  else if (RE.punctuation.test(c)) kind = Kind.Punctuation;
  else if (RE.currency.test(c)) kind = Kind.Currency;
  else if (RE.letter.test(c) && !RE.modifier.test(c)) kind = Kind.Letter;
  else kind = Kind.Symbol;
  const info: CodePointInfo = {
    kind,
    digit: kind === Kind.Digit ? digitValue(cp) : 0,
    lower: kind === Kind.Latin || kind === Kind.Letter ? lowerOf(cp) : cp,
    caseBit: RE.upper.test(c) ? 1 : 0,
  };
  infoCache.set(cp, info);
  return info;
}

const decomposed = new Map<number, number[]>();

/** NFKC, then NFD, of one code point. */
function decompose(cp: number): number[] {
  const cached = decomposed.get(cp);
  if (cached !== undefined) return cached;
  const out: number[] = [];
  for (const ch of String.fromCodePoint(cp).normalize('NFKC').normalize('NFD')) out.push(ch.codePointAt(0)!);
  if (decomposed.size >= 65536) decomposed.clear();
  decomposed.set(cp, out);
  return out;
}

function element(kind: CollationClass, value: number | bigint, width: number, extra?: Partial<CollationElement>): CollationElement {
  return {
    kind,
    value: typeof value === 'bigint' ? value : BigInt(value),
    text: '',
    special: 0,
    caseBit: 0,
    width,
    marks: '',
    significant: false,
    ...extra,
  };
}

const U64 = (1n << 64n) - 1n;

interface DigitRun {
  element: CollationElement;
  zeros: number;
  fullWidth: boolean;
}

function symbolWeight(cp: number): number {
  const position = PUNCTUATION_POSITION.get(cp);
  return position !== undefined ? position * W : 65 * W + cp;
}

function collationElements(text: string, language: Language, marks: readonly number[]): CollationElement[] {
  const out: CollationElement[] = [];
  let run: DigitRun | null = null;
  let afterDigit = false;
  for (const ch of text) {
    const x = ch.codePointAt(0)!;
    const fullWidth = x >= 0xff00 && x <= 0xffef;
    const last = out[out.length - 1];
    if (language === 'ja' && x === 0x30fc && last !== undefined && last.kind === 'kana') {
      const vowel = VOWEL_OF.get(Number(last.value));
      if (vowel !== undefined) {
        out.push(element('kana', vowel, 0, { special: -1 }));
        afterDigit = false;
        continue;
      }
    }
    const width = fullWidth ? 1 : 0;
    for (const y of decompose(x)) {
      const info = infoOf(y);
      if (info.kind === Kind.Digit) {
        if (!afterDigit || run === null) {
          run = { element: element('digits', 0, 0), zeros: 0, fullWidth: false };
          out.push(run.element);
        }
        const e = run.element;
        if (!e.significant && info.digit === 0) {
          run.zeros += 1;
        } else {
          e.significant = true;
          e.value = (e.value * 10n + BigInt(info.digit)) & U64;
        }
        if (fullWidth) run.fullWidth = true;
        e.width = 2 * run.zeros + (run.fullWidth ? 1 : 0);
        afterDigit = true;
        continue;
      }
      afterDigit = false;
      if (info.kind === Kind.Mark) {
        const target = out[out.length - 1];
        if (target !== undefined && !(y >= 0xfe00 && y <= 0xfe0f)) target.marks += String.fromCodePoint(y);
        continue;
      }
      if (info.kind === Kind.Skip) continue;
      classify(y, info, width, language, marks, out);
    }
  }
  return out;
}

function classify(
  y: number,
  info: CodePointInfo,
  width: number,
  language: Language,
  marks: readonly number[],
  out: CollationElement[],
): void {
  if (info.kind === Kind.Space) {
    out.push(element('space', y, width));
    return;
  }
  const mark = marks.indexOf(y);
  if (mark >= 0) {
    out.push(element('symbol', 66 * W + mark, width));
    return;
  }
  switch (info.kind) {
    case Kind.Latin: {
      const expansion = EXPANSIONS.get(y);
      if (expansion !== undefined) {
        const [letters, added, special] = expansion;
        for (let i = 0; i < letters.length; i++) {
          out.push(element('latin', letters.charCodeAt(i), width, {
            special, caseBit: info.caseBit, marks: i === 0 ? added : '',
          }));
        }
        return;
      }
      out.push(element('latin', info.lower, width, { caseBit: info.caseBit }));
      return;
    }
    case Kind.Hangul:
      out.push(element('hangul', y, width));
      return;
    case Kind.Hiragana:
    case Kind.KatakanaLetter: {
      const katakana = info.kind === Kind.KatakanaLetter;
      const hiragana = katakana ? y - 96 : y;
      const normal = SMALL_KANA.get(hiragana);
      const special = (normal === undefined ? 2 : 0) + (katakana ? 1 : 0);
      out.push(element('kana', normal ?? hiragana, width, { special }));
      return;
    }
    case Kind.Katakana:
      out.push(element('kana', y, width, { special: 1 }));
      return;
    case Kind.Han:
      out.push(element('han', y, 0, { text: String.fromCodePoint(y) }));
      return;
    case Kind.Punctuation: {
      const position = PUNCTUATION_POSITION.get(y);
      out.push(element('symbol', position !== undefined ? position * W : 41 * W + y, width));
      return;
    }
    case Kind.Currency:
      out.push(element('symbol', 67 * W + y, width));
      return;
    case Kind.Letter:
      out.push(element('other', info.lower, width, { caseBit: info.caseBit }));
      return;
    default:
      out.push(element('symbol', symbolWeight(y), width));
  }
}

function codeUnitOrder(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function sign(n: number): number {
  return n < 0 ? -1 : n > 0 ? 1 : 0;
}

/** The locale and language of an identifier such as "ko_KR" or "ja_JP@calendar=japanese". */
function parseLocale(identifier: string): { tag: string; language: string } {
  const root = { tag: 'en', language: '' };
  const cut = identifier.split('@')[0]!.replaceAll('_', '-');
  if (cut === '') return root;
  try {
    const locale = new Intl.Locale(cut);
    const language = locale.language.toLowerCase();
    if (language === '' || language === 'und') return root;
    const tag = locale.toString();
    if (Intl.Collator.supportedLocalesOf([tag]).length === 0) return root;
    return { tag, language };
  } catch {
    return root;
  }
}

/** A collator of one locale: six levels from script class and value down to the texts themselves. */
export class LocaleCollator {
  readonly identifier: string;
  /** The language that chooses the class order and the mark list; "" for any other. */
  readonly language: string;
  readonly locale: string;
  private readonly order: Language;
  private readonly ranks: ReadonlyMap<CollationClass, number>;
  private readonly marks: readonly number[];
  private readonly han: Intl.Collator;

  constructor(identifier: string) {
    const { tag, language } = parseLocale(identifier);
    this.identifier = identifier;
    this.language = language;
    this.locale = tag;
    this.order = language === 'ko' || language === 'ja' ? language : '';
    this.ranks = new Map(CLASS_ORDER[this.order].map((kind, i) => [kind, i]));
    this.marks = this.order === 'ja' ? MARKS_JA : MARKS_OTHER;
    this.han = new Intl.Collator(tag, { sensitivity: 'accent', usage: 'sort' });
  }

  key(text: string): CollationKey {
    return { text, elements: collationElements(text, this.order, this.marks) };
  }

  compare(a: string, b: string): number {
    if (a === b) return 0;
    return this.compareKeys(this.key(a), this.key(b));
  }

  compareKeys(a: CollationKey, b: CollationKey): number {
    if (a.text === b.text) return 0;
    const x = a.elements;
    const y = b.elements;
    const n = Math.min(x.length, y.length);
    for (let i = 0; i < n; i++) {
      const p = this.primary(x[i]!, y[i]!);
      if (p !== 0) return p;
    }
    if (x.length !== y.length) return x.length < y.length ? -1 : 1;
    for (let i = 0; i < n; i++) {
      const m = codeUnitOrder(x[i]!.marks, y[i]!.marks);
      if (m !== 0) return m;
    }
    for (let i = 0; i < n; i++) if (x[i]!.special !== y[i]!.special) return sign(x[i]!.special - y[i]!.special);
    for (let i = 0; i < n; i++) if (x[i]!.caseBit !== y[i]!.caseBit) return x[i]!.caseBit - y[i]!.caseBit;
    for (let i = 0; i < n; i++) if (x[i]!.width !== y[i]!.width) return sign(x[i]!.width - y[i]!.width);
    return codeUnitOrder(a.text, b.text);
  }

  private primary(a: CollationElement, b: CollationElement): number {
    if (a.kind !== b.kind) return sign(this.ranks.get(a.kind)! - this.ranks.get(b.kind)!);
    if (a.kind === 'han') {
      const byLocale = this.han.compare(a.text, b.text);
      if (byLocale !== 0) return sign(byLocale);
    }
    return a.value < b.value ? -1 : a.value > b.value ? 1 : 0;
  }
}

const collators = new Map<string, LocaleCollator>();

/** The one collator of a locale identifier, made on first use. */
export function collatorFor(identifier: string): LocaleCollator {
  let collator = collators.get(identifier);
  if (collator === undefined) {
    collator = new LocaleCollator(identifier);
    collators.set(identifier, collator);
  }
  return collator;
}

export const Collator = {
  compare(a: string, b: string, locale: string): number {
    return collatorFor(locale).compare(a, b);
  },
  comparator(locale: string): (a: string, b: string) => number {
    const collator = collatorFor(locale);
    return (a, b) => collator.compare(a, b);
  },
} as const;
