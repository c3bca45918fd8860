// Test page for the day view: the view over a real planner store in local storage, inside the
// planner's frame classes, with a fixed clock. Test code only.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../src/ui/styles.css';
import { localize, pickLanguage, setLanguage } from '../../src/i18n';
import type { Task } from '../../src/model/records';
import { DeviceStorage, PlannerStore } from '../../src/store';
import { systemCalendar } from '../../src/time';
import { DayView } from '../../src/ui/dayView';
import type { CalendarEvent } from '../../src/ui/dayLayout';
import { HeaderMenu } from '../../src/ui/headerMenu';
import { Icon, initTheme, LogoMark } from '../../src/ui/kit';
import { useTaskMenu } from '../../src/ui/taskMenu';
import { placeListTask, type ScheduleDrop } from '../../src/ui/timelineModel';

const params = new URLSearchParams(location.search);
setLanguage(pickLanguage(params.get('lang') ?? 'ko'));
initTheme();

// The clock stands still at the given instant; the zone is the browser's.
let now = Number(params.get('now') ?? Date.now());
const calendar = systemCalendar();
const store = new PlannerStore(new DeviceStorage(), { clock: { now: () => now, calendar } });
store.selectedDate = now;

const log: string[] = [];
const events: CalendarEvent[] = JSON.parse(params.get('events') ?? '[]');

interface TestHooks {
  store: PlannerStore;
  log: string[];
  setNow(instant: number): void;
  setIncoming(drop: ScheduleDrop | null): void;
  place(drop: ScheduleDrop): string | null;
}

declare global {
  interface Window {
    __dayview: TestHooks;
  }
}

let setIncoming: (drop: ScheduleDrop | null) => void = () => undefined;

function note(text: string) {
  log.push(text);
  const out = document.querySelector('[data-testid="log"]');
  if (out !== null) out.textContent = log.join(',');
}

function Page() {
  const [date, setDate] = useState(params.get('date') ?? calendar.dayKey(now));
  const [selected, setSelected] = useState<string | null>(null);
  const [incoming, setIncomingState] = useState<ScheduleDrop | null>(null);
  setIncoming = setIncomingState;
  const withoutEditor = (task: Task, series: boolean, action: () => void) => {
    note(`without:${task.id}:${series}`);
    action();
  };
  const { open, menu } = useTaskMenu(store, {
    withoutEditor,
    onCopy: (template, dayKey) => note(`copy:${template.title}:${dayKey}`),
    onTaskTimer: (task, dayKey) => note(`timer:${task.id}:${dayKey}`),
  });
  return (
    <main className="planner" data-screen="planner">
      <aside className="side" aria-label={localize('목록')}>
        <div className="side-top">
          <button type="button" className="profile" aria-haspopup="menu" aria-expanded="false">
            <span aria-hidden="true">
              <LogoMark />
            </span>
            <span className="pname">{store.profile.name}</span>
            <Icon name="chevron-down" size="xs" />
          </button>
        </div>
      </aside>
      <div className="main">
        <div className="amb" />
        <header className="head">
          <div>
            <h1 className="t-title">{localize('오늘')}</h1>
          </div>
          <div className="head-actions">
            <HeaderMenu entries={[{ kind: 'item', label: 'Review', onSelect: () => note('review') }]} />
          </div>
        </header>
        <DayView
          store={store}
          date={date}
          onOpenTask={(id) => {
            note(`open:${id}`);
            setSelected(id);
          }}
          onTaskMenu={open}
          onCreateAt={(minute) => note(`create:${minute}`)}
          onSelectDate={(key) => {
            note(`select:${key}`);
            setDate(key);
          }}
          selectedTaskID={selected}
          incoming={incoming}
          events={events}
          withoutEditor={withoutEditor}
        />
        <output data-testid="log" className="sr-only" />
      </div>
      {menu}
    </main>
  );
}

window.__dayview = {
  store,
  log,
  setNow: (instant) => {
    now = instant;
    store.refresh();
  },
  setIncoming: (drop) => setIncoming(drop),
  place: (drop) => placeListTask(store, drop),
};

createRoot(document.getElementById('root')!).render(<Page />);
