// Deterministic building blocks that every device of an account must agree on.

/** Orders texts by Unicode code point (not by UTF-16 unit); -1, 0 or 1. */
export function compareCodePoints(a: string, b: string): -1 | 0 | 1 {
  if (a === b) return 0;
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    const x = a.codePointAt(i)!;
    const y = b.codePointAt(j)!;
    if (x !== y) return x < y ? -1 : 1;
    i += x > 0xffff ? 2 : 1;
    j += y > 0xffff ? 2 : 1;
  }
  if (i < a.length) return 1;
  if (j < b.length) return -1;
  return 0;
}

// ---- Canonical JSON -----------------------------------------------------------------------

const ESCAPES: Readonly<Record<string, string>> = {
  '"': '\\"',
  '\\': '\\\\',
  '/': '\\/',
  '\b': '\\b',
  '\f': '\\f',
  '\n': '\\n',
  '\r': '\\r',
  '\t': '\\t',
};

// eslint-disable-next-line no-control-regex
const NEEDS_ESCAPE = /["\\/\u0000-\u001f]/g;

function encodeString(text: string): string {
  const body = text.replace(NEEDS_ESCAPE, (c) => ESCAPES[c] ?? `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
  return `"${body}"`;
}

function encodeValue(value: unknown): string {
  if (value === null) return 'null';
  switch (typeof value) {
    case 'boolean':
      return value ? 'true' : 'false';
    case 'number':
      if (!Number.isSafeInteger(value)) throw new Error(`Only integers and booleans are supported, got ${String(value)}`);
      return String(value);
    case 'string':
      return encodeString(value);
    case 'object': {
      if (Array.isArray(value)) return `[${value.map(encodeValue).join(',')}]`;
      const source = value as Record<string, unknown>;
      const keys = Object.keys(source).filter((key) => source[key] !== undefined).sort(compareCodePoints);
      return `{${keys.map((key) => `${encodeString(key)}:${encodeValue(source[key])}`).join(',')}}`;
    }
    default:
      throw new Error(`Unsupported value in canonical JSON: ${typeof value}`);
  }
}

/** JSON text with sorted keys and no whitespace, used to compare record contents. */
export const CanonicalJson = {
  encode(value: unknown): string {
    return encodeValue(value);
  },
  compareKeys: compareCodePoints,
  compareStrings(a: string, b: string): -1 | 0 | 1 {
    return compareCodePoints(a.normalize('NFC'), b.normalize('NFC'));
  },
} as const;

// ---- Order keys ---------------------------------------------------------------------------

const DIGITS = '0123456789abcdefghijklmnopqrstuvwxyz';
const TOP = 35;
const MIDDLE = 18;

type Digits = number[];

function digitsOf(key: string | null | undefined): Digits | null {
  if (typeof key !== 'string' || key.length === 0 || key.endsWith('0')) return null;
  const out: Digits = new Array<number>(key.length);
  for (let i = 0; i < key.length; i++) {
    const c = key.charCodeAt(i);
    if (c >= 0x30 && c <= 0x39) out[i] = c - 0x30;
    else if (c >= 0x61 && c <= 0x7a) out[i] = c - 0x61 + 10;
    else return null;
  }
  return out;
}

function textOf(digits: Digits): string {
  let out = '';
  for (const d of digits) out += DIGITS[d];
  return out;
}

function compareDigits(a: Digits, b: Digits): number {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return a[i]! - b[i]!;
  return a.length - b.length;
}

function raise(a: Digits): Digits {
  for (let i = a.length - 1; i >= 0; i--) {
    if (a[i]! < TOP) return [...a.slice(0, i), a[i]! + 1];
  }
  return [...a, 1];
}

function lower(b: Digits): Digits {
  const last = b[b.length - 1]!;
  const head = b.slice(0, -1);
  return last > 1 ? [...head, last - 1] : [...head, 0, TOP];
}

/** A key strictly between lo and hi (hi null is open); requires lo < hi. */
function midpoint(lo: Digits, hi: Digits | null): Digits {
  if (hi !== null) {
    let n = 0;
    while (n < hi.length && (lo[n] ?? 0) === hi[n]) n++;
    if (n > 0) return [...hi.slice(0, n), ...midpoint(lo.slice(n), hi.slice(n))];
  }
  const x = lo[0] ?? 0;
  const y = hi === null || hi.length === 0 ? 36 : hi[0]!;
  if (y - x > 1) return [Math.floor((x + y) / 2)];
  if (hi !== null && hi.length > 1) return [y];
  return [x, ...midpoint(lo.slice(1), null)];
}

function betweenDigits(a: Digits | null, b: Digits | null): Digits {
  const lo = a ?? [];
  const hi = b !== null && (lo.length === 0 || compareDigits(b, lo) > 0) ? b : null;
  if (lo.length === 0 && hi === null) return [MIDDLE];
  if (hi === null) return raise(lo);
  if (lo.length === 0) return lower(hi);
  if (lo.length > hi.length) {
    const raised = raise(lo);
    return compareDigits(raised, hi) < 0 ? raised : [...lo, 1];
  }
  if (hi.length > lo.length) {
    const lowered = lower(hi);
    if (compareDigits(lo, lowered) < 0) return lowered;
  }
  return midpoint(lo, hi);
}

function spread(n: number, lo: Digits | null, hi: Digits | null, out: string[]): void {
  if (n <= 0) return;
  if (n === 1) {
    out.push(textOf(betweenDigits(lo, hi)));
    return;
  }
  const m = midpoint(lo ?? [], hi);
  const first = Math.floor(n / 2);
  spread(first, lo, m, out);
  out.push(textOf(m));
  spread(n - first - 1, m, hi, out);
}

/** Base-36 keys whose text order is the user's manual order. */
export const OrderKey = {
  isValid(key: string | null | undefined): boolean {
    return digitsOf(key) !== null;
  },

  /** A valid key strictly above a and strictly below b; null or invalid bounds are open. */
  between(a: string | null | undefined, b: string | null | undefined): string {
    return textOf(betweenDigits(digitsOf(a), digitsOf(b)));
  },

  /** n keys strictly between lo and hi, increasing and short. */
  spread(n: number, lo: string | null | undefined, hi: string | null | undefined): string[] {
    const out: string[] = [];
    spread(n, digitsOf(lo), digitsOf(hi), out);
    return out;
  },

  /** Keeps the longest strictly increasing run of valid keys and gives every other position a new key. */
  rekey(keys: readonly (string | null | undefined)[]): string[] {
    const digits = keys.map(digitsOf);
    const successor = new Array<number>(keys.length).fill(-1);
    const piles: number[] = [];
    for (let i = keys.length - 1; i >= 0; i--) {
      const key = digits[i];
      if (key === null || key === undefined) continue;
      // Keys decrease along the piles: find the first whose key is not above this one.
      let lo = 0;
      let hi = piles.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (compareDigits(digits[piles[mid]!]!, key) > 0) lo = mid + 1;
        else hi = mid;
      }
      if (lo > 0) successor[i] = piles[lo - 1]!;
      if (lo < piles.length) piles[lo] = i;
      else piles.push(i);
    }
    const kept = new Array<boolean>(keys.length).fill(false);
    for (let at = piles.length > 0 ? piles[piles.length - 1]! : -1; at >= 0; at = successor[at]!) kept[at] = true;

    const out = new Array<string>(keys.length);
    let previous: Digits | null = null;
    let gapStart = 0;
    const fill = (end: number, hiKey: Digits | null) => {
      const fresh: string[] = [];
      spread(end - gapStart, previous, hiKey, fresh);
      for (let k = 0; k < fresh.length; k++) out[gapStart + k] = fresh[k]!;
    };
    for (let i = 0; i < keys.length; i++) {
      if (!kept[i]) continue;
      fill(i, digits[i]!);
      out[i] = keys[i]!;
      previous = digits[i]!;
      gapStart = i + 1;
    }
    fill(keys.length, null);
    return out;
  },
} as const;
