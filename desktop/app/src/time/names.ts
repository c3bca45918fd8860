import { AppLocale, localeFamily, type LocaleFamily } from './locale';

export interface DateNames {
  readonly shortWeekdays: readonly string[];
  readonly longWeekdays: readonly string[];
  readonly shortMonths: readonly string[];
  readonly longMonths: readonly string[];
  readonly am: string;
  readonly pm: string;
}

const MONTH_NUMBERS = Array.from({ length: 12 }, (_, i) => String(i + 1));

function cjk(weekdays: string[], weekdaySuffix: string, monthSuffix: string, am: string, pm: string): DateNames {
  const months = MONTH_NUMBERS.map((n) => n + monthSuffix);
  return Object.freeze({
    shortWeekdays: Object.freeze(weekdays),
    longWeekdays: Object.freeze(weekdays.map((w) => w + weekdaySuffix)),
    shortMonths: Object.freeze(months),
    longMonths: Object.freeze(months),
    am,
    pm,
  });
}

const EN_LONG_WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const EN_LONG_MONTHS = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
];

function english(shortMonths: string[], am: string, pm: string): DateNames {
  return Object.freeze({
    shortWeekdays: Object.freeze(EN_LONG_WEEKDAYS.map((w) => w.slice(0, 3))),
    longWeekdays: Object.freeze([...EN_LONG_WEEKDAYS]),
    shortMonths: Object.freeze(shortMonths),
    longMonths: Object.freeze([...EN_LONG_MONTHS]),
    am,
    pm,
  });
}

const US_SHORT_MONTHS = EN_LONG_MONTHS.map((m) => m.slice(0, 3));

const NAMES: Record<LocaleFamily, DateNames> = {
  KO: cjk(['일', '월', '화', '수', '목', '금', '토'], '요일', '월', '오전', '오후'),
  JA: cjk(['日', '月', '火', '水', '木', '金', '土'], '曜日', '月', '午前', '午後'),
  EN_US: english(US_SHORT_MONTHS, 'AM', 'PM'),
  EN_GB: english(US_SHORT_MONTHS.map((m) => (m === 'Sep' ? 'Sept' : m)), 'am', 'pm'),
};

export function dateNamesFor(locale: string | AppLocale): DateNames {
  return NAMES[localeFamily(AppLocale.of(locale))];
}
