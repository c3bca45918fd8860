import { useId, useState } from 'react';
import { localize } from '../i18n';
import { ChoiceRow } from './choiceRow';
import { useStoreData, type ObservedStore } from './hooks';
import { currentTheme, setTheme, type Theme } from './theme';

/** The preferences the section reads; the store writes them back whole. */
export interface DisplayPreferences {
  readonly firstWeekday?: unknown;
  readonly timeFormat?: unknown;
}

export interface DisplayStore<Prefs extends DisplayPreferences = DisplayPreferences> extends ObservedStore {
  readonly prefs: Prefs;
  setFirstWeekday(n: number): void;
  setPreferences(change: (prefs: Prefs) => Prefs): void;
}

export function firstWeekdayChoice(prefs: DisplayPreferences): string {
  return prefs.firstWeekday === 1 || prefs.firstWeekday === 2 ? String(prefs.firstWeekday) : '0';
}

export function timeFormatChoice(prefs: DisplayPreferences): string {
  return prefs.timeFormat === '12' || prefs.timeFormat === '24' ? prefs.timeFormat : 'system';
}

/** Display settings: week start and clock (synced preferences) and the device's theme. */
export function DisplaySection<Prefs extends DisplayPreferences>({ store }: { store: DisplayStore<Prefs> }) {
  useStoreData(store);
  // Read once per opening: a change from another window recolours the page but not this row.
  const [theme, setShownTheme] = useState<Theme>(currentTheme);
  const labelId = useId();
  const prefs = store.prefs;
  return (
    <section className="acct-group" aria-labelledby={labelId}>
      <p className="acct-label" id={labelId}>
        {localize('화면 설정')}
      </p>
      <ChoiceRow
        label={localize('한 주의 첫날')}
        value={firstWeekdayChoice(prefs)}
        options={[
          ['0', localize('자동')],
          ['1', localize('일요일')],
          ['2', localize('월요일')],
        ]}
        onChange={(value) => store.setFirstWeekday(Number(value))}
      />
      <ChoiceRow
        label={localize('시간 형식')}
        value={timeFormatChoice(prefs)}
        options={[
          ['system', localize('시스템')],
          ['12', localize('12시간제 (오후 1:00)')],
          ['24', localize('24시간제 (13:00)')],
        ]}
        onChange={(value) => store.setPreferences((current) => ({ ...current, timeFormat: value }))}
      />
      <ChoiceRow
        label={localize('화면 모드')}
        value={theme}
        options={[
          ['system', localize('시스템 설정')],
          ['light', localize('밝게')],
          ['dark', localize('어둡게')],
        ]}
        onChange={(value) => {
          const chosen: Theme = value === 'light' || value === 'dark' ? value : 'system';
          setTheme(chosen);
          setShownTheme(chosen);
        }}
      />
    </section>
  );
}
