import { DayTimeline } from '../model/dayRows';
import { DateFormatter, type AppLocale, type DayKey, type Instant } from '../time';
import { weekCalendar, weekRangeLabel, type SystemFormatsLike, type TimeStore } from './timeHelpers';

export interface WeekStripProps {
  store: TimeStore;
  /** The shown day. */
  day: Instant;
  now: Instant;
  locale: string | AppLocale;
  onSelectDate: (day: DayKey) => void;
  formats?: SystemFormatsLike | null;
}

/** The seven days of the shown day's week, the shown day pressed and today marked. */
export function WeekStrip({ store, day, now, locale, onSelectDate, formats = null }: WeekStripProps) {
  const cal = weekCalendar(store, formats);
  const first = cal.startOfWeek(day);
  const days = Array.from({ length: 7 }, (_, i) => cal.startOfDay(cal.addingDays(i, first)));
  return (
    <nav className="week" aria-label={weekRangeLabel(cal, first, locale)}>
      {days.map((d) => {
        const key = cal.dayKey(d);
        const selected = cal.isSameDay(d, day);
        const today = cal.isSameDay(d, now);
        let className = 'day';
        if (selected) className += ' sel';
        if (today) className += ' now';
        return (
          <button
            key={key}
            type="button"
            className={className}
            aria-pressed={selected}
            aria-current={today ? 'date' : undefined}
            onClick={() => onSelectDate(key)}
          >
            <span className="wd" aria-hidden="true">
              {DayTimeline.weekdaySymbol(d, typeof locale === 'string' ? locale : locale.identifier, cal.zone)}
            </span>
            <span className="dn" aria-hidden="true">
              {cal.day(d)}
            </span>
            <span className="sr-only">{DateFormatter.day(d, 'MMMMdEEEE', locale, cal.zone)}</span>
          </button>
        );
      })}
    </nav>
  );
}
