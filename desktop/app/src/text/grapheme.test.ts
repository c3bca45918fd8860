import { describe, expect, it } from 'vitest';
import { EmojiProperties, firstGrapheme, graphemeBoundaries, graphemeCount, graphemePrefix } from './grapheme';
import { trimSeparators, trimSpaces, trimWhitespace } from './trim';

const FAMILY = '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}';
const THUMBS_UP_DARK = '\u{1F44D}\u{1F3FF}';
const KR = '\u{1F1F0}\u{1F1F7}';
const JP = '\u{1F1EF}\u{1F1F5}';

describe('graphemeCount', () => {
  it.each<[string, string, number]>([
    ['the empty text', '', 0],
    ['e and a combining acute', 'e\u0301', 1],
    ['CR LF', '\r\n', 1],
    ['LF CR', '\n\r', 2],
    ['a family with joiners', FAMILY, 1],
    ['a thumbs-up with a skin tone', THUMBS_UP_DARK, 1],
    ['four regional indicators', KR + JP, 2],
    ['three regional indicators', KR + '\u{1F1EF}', 2],
    ['a flag between letters', `a${KR}b`, 3],
    ['LV syllable and a final jamo', '\uAC00\u11A8', 1],
    ['LVT syllable and a final jamo', '\uAC01\u11A8', 1],
    ['LVT syllable and a vowel jamo', '\uAC01\u1161', 2],
    ['conjoining L V T jamo', '\u1100\u1161\u11A8', 1],
    ['two syllables', '한글', 2],
    ['a keycap', '1\uFE0F\u20E3', 1],
    ['a tag sequence flag', '\u{1F3F4}\u{E0067}\u{E0062}\u{E0065}\u{E006E}\u{E0067}\u{E007F}', 1],
    ['a joiner after a letter does not join the emoji', 'a\u200D\u{1F600}', 2],
    ['a mark after a control starts its own cluster', '\n\u0301', 2],
    ['a lone joiner', '\u200D', 1],
    ['text emoji with variation selector', '\u2764\uFE0F', 1],
    ['plain ASCII', 'abc', 3],
    ['a lone surrogate', '\uD800a', 2],
  ])('%s', (_name, text, count) => {
    expect(graphemeCount(text)).toBe(count);
  });

  // Unicode's own rules, and so Intl.Segmenter, join these; the planner's rules do not.
  it.each<[string, string, number]>([
    ['a prepended Arabic number sign', '\u0600\u0661', 2],
    ['a Thai spacing vowel outside Mc', '\u0E01\u0E33', 2],
    ['a Devanagari conjunct', '\u0915\u094D\u0937', 2],
  ])('differs from Unicode segmentation for %s', (_name, text, count) => {
    expect(graphemeCount(text)).toBe(count);
  });
});

describe('graphemeBoundaries', () => {
  it.each<[string, number[]]>([
    ['', [0]],
    ['ab', [0, 1, 2]],
    [`x${FAMILY}y`, [0, 1, 9, 10]],
    ['\r\n\r\n', [0, 2, 4]],
    [`${KR}${JP}`, [0, 4, 8]],
  ])('%j', (text, expected) => {
    expect(graphemeBoundaries(text)).toEqual(expected);
  });
});

describe('graphemePrefix', () => {
  const name = `${'가'.repeat(40)}${THUMBS_UP_DARK}abcd`;

  it.each<[string, number, string]>([
    [name, 40, '가'.repeat(40)],
    [name, 41, `${'가'.repeat(40)}${THUMBS_UP_DARK}`],
    [name, 0, ''],
    [name, -1, ''],
    ['', 5, ''],
    ['ab', 5, 'ab'],
    [`${FAMILY}!`, 1, FAMILY],
  ])('of %j with %i', (text, n, expected) => {
    expect(graphemePrefix(text, n)).toBe(expected);
  });

  it('takes the first cluster', () => {
    expect(firstGrapheme(`${KR}x`)).toBe(KR);
    expect(firstGrapheme('')).toBe('');
  });
});

describe('EmojiProperties', () => {
  it('holds 156 ranges', () => {
    expect(EmojiProperties.rangeCount).toBe(156);
  });

  it.each<[number, boolean]>([
    [0xa9, true], [0xaa, false], [0x1f000, false], [0x1f003, false], [0x1f004, true], [0x1f02c, true],
    [0x1f02f, true], [0x1f030, false], [0x1f600, true], [0x1fffd, true], [0x1fffe, false], [0x2194, true],
    [0x2199, true], [0x219a, false], [0x41, false],
  ])('U+%s is extended pictographic: %s', (cp, expected) => {
    expect(EmojiProperties.isExtendedPictographic(cp)).toBe(expected);
  });

  it('knows the regional indicators', () => {
    expect(EmojiProperties.isRegionalIndicator(0x1f1e6)).toBe(true);
    expect(EmojiProperties.isRegionalIndicator(0x1f1ff)).toBe(true);
    expect(EmojiProperties.isRegionalIndicator(0x1f200)).toBe(false);
  });
});

describe('trimming', () => {
  it.each<[(t: string) => string, string, string]>([
    [trimWhitespace, 'title\n', 'title'],
    [trimSeparators, 'title\n', 'title\n'],
    [trimWhitespace, '\u3000名前\u3000', '名前'],
    [trimSeparators, '\u3000名前\u3000', '名前'],
    [trimSpaces, '\u3000名前\u3000', '名前'],
    [trimSpaces, '\ta b\u00A0', 'a b'],
    [trimSpaces, 'a\n', 'a\n'],
    [trimWhitespace, '\r\n\u0085\u2028\u2029\v\f x y \t', 'x y'],
    [trimSeparators, '\r x \u0085', '\r x \u0085'],
    [trimSeparators, '\u001C\u001F\v\f\u2028 x \u2029', 'x'],
    [trimWhitespace, '\u001Cx', '\u001Cx'],
    [trimWhitespace, '\u200Bx', '\u200Bx'],
    [trimWhitespace, '   ', ''],
  ])('%o of %j', (trim, text, expected) => {
    expect(trim(text)).toBe(expected);
  });
});
