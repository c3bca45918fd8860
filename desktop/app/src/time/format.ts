import { localFields, type LocalFields } from './fields';
import { AppLocale, hourCycleOf, languageOf, localeFamily, type LocaleFamily } from './locale';
import { dateNamesFor, type DateNames } from './names';
import type { Instant } from './types';

export type DateTemplate =
  | 'jmm' | 'HHmm' | 'hmma' | 'EEE' | 'EEEE' | 'EEEEd' | 'yMMMM' | 'yMMMMd'
  | 'MMMMdEEEE' | 'MMMMd' | 'yMMMMdEEEE' | 'MMMd';

/** The time-format setting: "12", "24", anything else follows the locale. */
export type TimeFormat = string | null | undefined;

type LocaleArg = string | AppLocale;

const NNBSP = '\u202F';

type FixedTemplate = Exclude<DateTemplate, 'jmm'>;

const PATTERNS: Record<FixedTemplate, Record<LocaleFamily, string>> = {
  HHmm: { KO: 'HH:mm', JA: 'H:mm', EN_US: 'HH:mm', EN_GB: 'HH:mm' },
  hmma: { KO: 'a h:mm', JA: 'aK:mm', EN_US: `h:mm${NNBSP}a`, EN_GB: `h:mm${NNBSP}a` },
  EEE: { KO: 'EEE', JA: 'EEE', EN_US: 'EEE', EN_GB: 'EEE' },
  EEEE: { KO: 'EEEE', JA: 'EEEE', EN_US: 'EEEE', EN_GB: 'EEEE' },
  EEEEd: { KO: 'd일 EEEE', JA: 'd日EEEE', EN_US: 'EEEE d', EN_GB: 'EEEE d' },
  yMMMM: { KO: 'y년 M월', JA: 'y年M月', EN_US: 'MMMM y', EN_GB: 'MMMM y' },
  yMMMMd: { KO: 'y년 M월 d일', JA: 'y年M月d日', EN_US: 'MMMM d, y', EN_GB: 'd MMMM y' },
  MMMMdEEEE: { KO: 'M월 d일 EEEE', JA: 'M月d日 EEEE', EN_US: 'EEEE, MMMM d', EN_GB: 'EEEE d MMMM' },
  MMMMd: { KO: 'M월 d일', JA: 'M月d日', EN_US: 'MMMM d', EN_GB: 'd MMMM' },
  yMMMMdEEEE: { KO: 'y년 M월 d일 EEEE', JA: 'y年M月d日 EEEE', EN_US: 'EEEE, MMMM d, y', EN_GB: 'EEEE d MMMM y' },
  MMMd: { KO: 'M월 d일', JA: 'M月d日', EN_US: 'MMM d', EN_GB: 'd MMM' },
};

function usesTwentyFourHours(locale: LocaleArg, family: LocaleFamily): boolean {
  const cycle = hourCycleOf(locale);
  if (cycle === null) return family === 'EN_GB' || family === 'JA';
  return cycle === 'h23' || cycle === 'h24';
}

/** The pattern of a named template for a locale. */
export function datePattern(template: string, locale: LocaleArg): string {
  const family = localeFamily(locale);
  if (template === 'jmm') {
    return PATTERNS[usesTwentyFourHours(locale, family) ? 'HHmm' : 'hmma'][family];
  }
  const row = Object.hasOwn(PATTERNS, template) ? PATTERNS[template as FixedTemplate] : undefined;
  if (row === undefined) throw new RangeError(`Unknown date template: ${template}`);
  return row[family];
}

type Field = 'y' | 'M' | 'MMM' | 'MMMM' | 'd' | 'EEE' | 'EEEE' | 'a' | 'h' | 'K' | 'H' | 'HH' | 'mm';
type Token = { literal: string } | { field: Field };

const FIELDS: ReadonlySet<string> = new Set<Field>(['y', 'M', 'MMM', 'MMMM', 'd', 'EEE', 'EEEE', 'a', 'h', 'K', 'H', 'HH', 'mm']);

function isAsciiLetter(c: string): boolean {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

function tokenize(pattern: string): Token[] {
  const tokens: Token[] = [];
  let text = '';
  let i = 0;
  while (i < pattern.length) {
    const c = pattern[i] as string;
    if (c === "'") {
      const end = pattern.indexOf("'", i + 1);
      if (end < 0) throw new RangeError(`Unterminated literal in ${pattern}`);
      text += end === i + 1 ? "'" : pattern.slice(i + 1, end);
      i = end + 1;
    } else if (isAsciiLetter(c)) {
      let j = i + 1;
      while (pattern[j] === c) j += 1;
      const run = pattern.slice(i, j);
      if (!FIELDS.has(run)) throw new RangeError(`Unsupported pattern field ${run} in ${pattern}`);
      if (text !== '') tokens.push({ literal: text });
      text = '';
      tokens.push({ field: run as Field });
      i = j;
    } else {
      text += c;
      i += 1;
    }
  }
  if (text !== '') tokens.push({ literal: text });
  return tokens;
}

// The planner formats thousands of labels per render from a handful of patterns.
const parsed = new Map<string, Token[]>();

function tokensOf(pattern: string): Token[] {
  let tokens = parsed.get(pattern);
  if (tokens === undefined) {
    tokens = tokenize(pattern);
    parsed.set(pattern, tokens);
  }
  return tokens;
}

function two(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

function fieldText(field: Field, t: LocalFields, names: DateNames): string {
  switch (field) {
    case 'y': return String(t.year);
    case 'M': return String(t.month);
    case 'MMM': return names.shortMonths[t.month - 1] as string;
    case 'MMMM': return names.longMonths[t.month - 1] as string;
    case 'd': return String(t.day);
    case 'EEE': return names.shortWeekdays[t.weekday - 1] as string;
    case 'EEEE': return names.longWeekdays[t.weekday - 1] as string;
    case 'a': return t.hour < 12 ? names.am : names.pm;
    case 'h': return String(t.hour % 12 === 0 ? 12 : t.hour % 12);
    case 'K': return String(t.hour % 12);
    case 'H': return String(t.hour);
    case 'HH': return two(t.hour);
    case 'mm': return two(t.minute);
  }
}

/** Formats an instant in a zone with a pattern of the fields above and '-quoted literals. */
export function formatPattern(pattern: string, instant: Instant, locale: LocaleArg, zone: string): string {
  const tokens = tokensOf(pattern);
  const fields = localFields(instant, zone);
  const names = dateNamesFor(locale);
  let out = '';
  for (const token of tokens) {
    out += 'literal' in token ? token.literal : fieldText(token.field, fields, names);
  }
  return out;
}

function timePattern(timeFormat: TimeFormat, locale: LocaleArg): string {
  if (timeFormat === '24') return datePattern('HHmm', locale);
  if (timeFormat === '12') return datePattern('hmma', locale);
  return datePattern('jmm', locale);
}

/** Dates and clock times from the planner's own templates and name tables. */
export const DateFormatter = {
  locale(identifier: LocaleArg, timeFormat: TimeFormat): AppLocale {
    const locale = AppLocale.of(identifier);
    if (timeFormat === '24') return locale.withHourCycle('h23');
    if (timeFormat === '12') return locale.withHourCycle('h12');
    return locale;
  },

  timePattern,

  time(instant: Instant, timeFormat: TimeFormat, locale: LocaleArg, zone: string): string {
    return formatPattern(timePattern(timeFormat, locale), instant, locale, zone);
  },

  timeWithoutDayPeriod(instant: Instant, timeFormat: TimeFormat, locale: LocaleArg, zone: string): string {
    const pattern = timePattern(timeFormat, locale).replaceAll('a', '').trim();
    return formatPattern(pattern, instant, locale, zone);
  },

  day(instant: Instant, template: DateTemplate, locale: LocaleArg, zone: string): string {
    return formatPattern(datePattern(template, locale), instant, locale, zone);
  },

  weekdayAndDay(instant: Instant, locale: LocaleArg, zone: string): string {
    if (languageOf(typeof locale === 'string' ? locale : locale.identifier) === 'ko') return formatPattern('EEEE d일', instant, locale, zone);
    return DateFormatter.day(instant, 'EEEEd', locale, zone);
  },

  shortWeekdays(locale: LocaleArg): string[] {
    return [...dateNamesFor(locale).shortWeekdays];
  },
} as const;
