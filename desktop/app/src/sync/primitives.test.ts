import { describe, expect, it } from 'vitest';
import { CanonicalJson, compareCodePoints, OrderKey } from './primitives';

describe('compareCodePoints', () => {
  it.each([
    ['a', 'b', -1],
    ['b', 'a', 1],
    ['abc', 'abc', 0],
    ['ab', 'abc', -1],
    ['', 'a', -1],
    ['\uFFFF', '\u{10000}', -1],
    ['\u{1F600}', '\uFF61', 1],
    ['\uD800', '\uD800\uDC00', -1],
    ['\uDC00', '\u{10000}', -1],
  ])('%j vs %j is %i', (a, b, expected) => {
    expect(compareCodePoints(a, b)).toBe(expected);
  });
});

describe('CanonicalJson', () => {
  it('sorts members and escapes as specified', () => {
    expect(CanonicalJson.encode({ b: 1, a: 'x/y' })).toBe('{"a":"x\\/y","b":1}');
    expect(CanonicalJson.encode(['\u0001', '\b\f\n\r\t"\\', 'é😀', null, true, false, -3])).toBe(
      '["\\u0001","\\b\\f\\n\\r\\t\\"\\\\","é😀",null,true,false,-3]',
    );
    expect(CanonicalJson.encode({ '\u{10000}': 1, '\uFFFF': 2, nested: { z: [], y: {} } })).toBe(
      '{"nested":{"y":{},"z":[]},"\uFFFF":2,"\u{10000}":1}',
    );
  });

  it.each([1.5, Number.MAX_SAFE_INTEGER + 1, Number.NaN, Number.POSITIVE_INFINITY])('refuses the number %s', (n) => {
    expect(() => CanonicalJson.encode({ n })).toThrow(`Only integers and booleans are supported, got ${String(n)}`);
  });

  it('writes the largest safe integers', () => {
    expect(CanonicalJson.encode([Number.MAX_SAFE_INTEGER, -Number.MAX_SAFE_INTEGER])).toBe('[9007199254740991,-9007199254740991]');
  });

  it('compares strings after NFC normalization', () => {
    expect(CanonicalJson.compareStrings('\uAC00', '\u1100\u1161')).toBe(0);
    expect(CanonicalJson.compareStrings('a', 'b')).toBe(-1);
    expect(CanonicalJson.compareKeys).toBe(compareCodePoints);
  });
});

describe('OrderKey.between', () => {
  it.each([
    ['a', 'b', 'ai'],
    ['a', 'c', 'b'],
    ['a', 'd', 'b'],
    ['y', 'z', 'yi'],
    ['ab', 'ad', 'ac'],
    ['az', 'b', 'az1'],
    [null, '1', '0z'],
    ['a', 'a1', 'a0z'],
    [null, null, 'i'],
    ['b', 'a', 'c'],
    ['0', null, 'i'],
    ['z', null, 'z1'],
    ['az', null, 'b'],
    [null, 'b', 'a'],
    ['a', 'a', 'b'],
    ['A', 'B', 'i'],
    ['', 'b', 'a'],
    ['a1', 'b', 'a2'],
    ['a', 'b1', 'b0z'],
  ])('between %s and %s is %s', (a, b, expected) => {
    const key = OrderKey.between(a, b);
    expect(key).toBe(expected);
    expect(OrderKey.isValid(key)).toBe(true);
  });

  it('sorts strictly between random valid keys', () => {
    let seed = 7;
    const rand = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    const randomKey = () => {
      const length = 1 + Math.floor(rand() * 4);
      let key = '';
      for (let i = 0; i < length; i++) key += '0123456789abcdefghijklmnopqrstuvwxyz'[Math.floor(rand() * 36)];
      return key.replace(/0+$/, '') || '1';
    };
    for (let i = 0; i < 3000; i++) {
      let a = randomKey();
      let b = randomKey();
      if (a === b) continue;
      if (a > b) [a, b] = [b, a];
      const key = OrderKey.between(a, b);
      expect(OrderKey.isValid(key), `${a} ${b} -> ${key}`).toBe(true);
      expect(a < key && key < b, `${a} < ${key} < ${b}`).toBe(true);
      expect(OrderKey.between(a, null) > a).toBe(true);
      expect(OrderKey.between(null, b) < b).toBe(true);
    }
  });

  it('keeps keys short when inserting repeatedly at one end', () => {
    let key: string | null = null;
    for (let i = 0; i < 100; i++) key = OrderKey.between(key, null);
    expect(key!.length).toBeLessThanOrEqual(6);
  });
});

describe('OrderKey.rekey', () => {
  it.each([
    [['a', null, 'c'], ['a', 'b', 'c']],
    [['c', 'b', 'a'], ['c', 'i', 'o']],
    [[], []],
    [['1', '5', 'x'], ['1', '5', 'x']],
    [[null, null, null], ['h', 'i', 'j']],
    [['b', 'b'], ['b', 'c']],
    [['a', 'x0', 'c'], ['a', 'b', 'c']],
  ])('rekey(%j) is %j', (keys, expected) => {
    expect(OrderKey.rekey(keys)).toEqual(expected);
  });

  it('keeps the longest increasing run and orders the result', () => {
    const keys = ['m', 'b', 'c', 'a', 'd', null, 'e', 'bad!', 'f', 'c'];
    const result = OrderKey.rekey(keys);
    expect(result).toHaveLength(keys.length);
    const kept = result.filter((key, i) => key === keys[i]);
    expect(kept).toEqual(['b', 'c', 'd', 'e', 'f']);
    expect([...result].sort()).toEqual(result);
    expect(new Set(result).size).toBe(result.length);
  });
});
