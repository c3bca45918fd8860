import { describe, expect, it } from 'vitest';
import { Collator, collatorFor, LocaleCollator } from './collation';

const sorted = (items: string[], locale: string) => [...items].sort(Collator.comparator(locale));

describe('LocaleCollator', () => {
  describe.each(['ko_KR', 'ja_JP', 'en_US', 'en_GB', 'xx_YY', ''])('in %j', (locale) => {
    it.each<[string, string]>([
      ['item 2', 'item 10'],
      ['7', '007'],
      ['apple', 'Apple'],
      ['e', 'é'],
      ['(note)', 'note'],
      ['note', 'note 1'],
      ['strasse', 'straße'],
      ['a', 'ａ'],
      ['9', '١٠'],
      ['file 99999999999999999999', 'file 99999999999999999999 a'],
      ['$5', '€5'],
      ['_x', '-x'],
    ])('%j sorts before %j', (a, b) => {
      const collator = collatorFor(locale);
      expect(collator.compare(a, b)).toBeLessThan(0);
      expect(collator.compare(b, a)).toBeGreaterThan(0);
    });
  });

  it('compares digit runs as 64-bit values', () => {
    const en = collatorFor('en_US');
    expect(en.compare('18446744073709551615', '9')).toBeGreaterThan(0);
    // 2^64 wraps to 0, which sorts before 1.
    expect(en.compare('18446744073709551616', '1')).toBeLessThan(0);
    expect(en.key('x12y').elements.map((e) => [e.kind, e.value])).toEqual([['latin', 120n], ['digits', 12n], ['latin', 121n]]);
  });

  it.each<[string, string[]]>([
    ['ko_KR', ['!', '1', '가나', '漢', 'apple', 'αβ', 'かな']],
    ['ja_JP', ['!', '1', 'apple', 'かな', '漢', 'αβ', '가나']],
    ['en_US', ['!', '1', 'apple', 'αβ', '가나', 'かな', '漢']],
    ['fr_FR', ['!', '1', 'apple', 'αβ', '가나', 'かな', '漢']],
    ['not a locale!', ['!', '1', 'apple', 'αβ', '가나', 'かな', '漢']],
  ])('orders the classes in %s', (locale, expected) => {
    expect(sorted([...expected].reverse(), locale)).toEqual(expected);
  });

  it('reads kana as Japanese readers expect', () => {
    const ja = collatorFor('ja_JP');
    const level = (a: string, b: string) => {
      const x = ja.key(a).elements;
      const y = ja.key(b).elements;
      return x.length === y.length && x.every((e, i) => e.kind === y[i]!.kind && e.value === y[i]!.value);
    };
    expect(level('カナ', 'かな')).toBe(true);
    expect(ja.compare('かな', 'カナ')).toBeLessThan(0);
    expect(level('かー', 'かあ')).toBe(true);
    expect(ja.compare('かー', 'かあ')).toBeLessThan(0);
    expect(ja.compare('カー', 'かあ')).toBeGreaterThan(0);
    expect(ja.compare('っ', 'つ')).toBeLessThan(0);
    expect(level('ゃ', 'や')).toBe(true);
    expect(ja.compare('か', 'が')).toBeLessThan(0);
    expect(ja.compare('ｶ', 'カ')).toBeGreaterThan(0);
    expect(ja.key('ｶ').elements[0]).toMatchObject({ kind: 'kana', value: BigInt('か'.codePointAt(0)!), special: 3, width: 1 });
    // Outside Japanese the mark is a symbol.
    expect(collatorFor('en_US').key('かー').elements[1]!.kind).toBe('symbol');
  });

  it('expands Latin letters', () => {
    const en = collatorFor('en_US');
    const key = (t: string) => en.key(t).elements.map((e) => [String.fromCodePoint(Number(e.value)), e.marks, e.special, e.caseBit]);
    expect(key('ß')).toEqual([['s', '', 1, 0], ['s', '', 1, 0]]);
    expect(key('Æ')).toEqual([['a', '\u0338', 0, 1], ['e', '', 0, 1]]);
    expect(key('ł')).toEqual([['l', '\u0337', 0, 0]]);
    expect(key('ð')).toEqual([['d', '\u0336', 0, 0]]);
    expect(en.compare('ae', 'æ')).toBeLessThan(0);
    expect(en.compare('æ', 'af')).toBeLessThan(0);
  });

  it('keeps marks, drops variation selectors and format characters', () => {
    const en = collatorFor('en_US');
    expect(en.key('\u0301a\u0308\uFE0F\u200B').elements).toEqual([
      expect.objectContaining({ kind: 'latin', value: 97n, marks: '\u0308' }),
    ]);
    expect(en.key('0012').elements[0]).toMatchObject({ value: 12n, width: 4, significant: true });
    expect(en.key('００').elements[0]).toMatchObject({ value: 0n, width: 5, significant: false });
  });

  it('sorts Chinese characters with the locale collation and then by code point', () => {
    const zh = new LocaleCollator('zh_CN');
    // Pinyin order: 啊 (a) before 不 (bu) before 中 (zhong), unlike code-point order.
    expect(sorted(['中', '不', '啊'], 'zh_CN')).toEqual(['啊', '不', '中']);
    expect(zh.compare('中', '中')).toBe(0);
    expect(zh.language).toBe('zh');
  });

  it('gives equal texts 0 and distinct texts a total order', () => {
    const ko = collatorFor('ko_KR');
    expect(ko.compare('같음', '같음')).toBe(0);
    expect(ko.compare('a\u0301', 'á')).not.toBe(0);
    expect(Math.sign(ko.compare('a\u0301', 'á'))).toBe(-Math.sign(ko.compare('á', 'a\u0301')));
    expect(ko.compareKeys(ko.key('b'), ko.key('a'))).toBeGreaterThan(0);
  });

  it('keeps one collator per identifier and falls back to the root locale', () => {
    expect(collatorFor('ko_KR')).toBe(collatorFor('ko_KR'));
    expect(collatorFor('ja_JP@calendar=japanese').language).toBe('ja');
    for (const id of ['', 'und', '!!', 'qq_ZZ']) expect(collatorFor(id).language).toBe('');
    expect(Collator.compare('2', '10', 'en_US')).toBeLessThan(0);
  });
});
