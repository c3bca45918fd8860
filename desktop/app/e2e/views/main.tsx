// Test page for the week view, the lists panel and the review and routine sheets, over a real
// planner store in local storage with a fixed clock. Test code only.
import { useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../src/ui/styles.css';
import { localize, pickLanguage, setLanguage } from '../../src/i18n';
import type { Task } from '../../src/model/records';
import { DeviceStorage, PlannerStore } from '../../src/store';
import { systemCalendar } from '../../src/time';
import { HeaderMenu } from '../../src/ui/headerMenu';
import { initTheme, useNow } from '../../src/ui/kit';
import { ListPanel } from '../../src/ui/listsPanel';
import { useReview } from '../../src/ui/review';
import { RoutinesSheet } from '../../src/ui/routines';
import { useTaskMenu } from '../../src/ui/taskMenu';
import type { ScheduleDrop } from '../../src/ui/timelineModel';
import { startOfWeek, weekCalendar } from '../../src/ui/timeHelpers';
import { WeekView } from '../../src/ui/weekView';

const params = new URLSearchParams(location.search);
setLanguage(pickLanguage(params.get('lang') ?? 'ko'));
initTheme();

let now = Number(params.get('now') ?? Date.now());
const calendar = systemCalendar();
const store = new PlannerStore(new DeviceStorage(), { clock: { now: () => now, calendar } });
store.selectedDate = now;
const log: string[] = [];

declare global {
  interface Window {
    __views: { store: PlannerStore; log: string[]; setNow(instant: number): void };
  }
}

function note(text: string) {
  log.push(text);
}

function Page() {
  const current = useNow(store);
  const [incoming, setIncoming] = useState<ScheduleDrop | null>(null);
  const [routines, setRoutines] = useState(false);
  const menuButton = useRef<HTMLButtonElement>(null);
  const withoutEditor = (task: Task, series: boolean, action: () => void) => {
    note(`without:${task.id}:${series}`);
    action();
  };
  const { open, menu } = useTaskMenu(store, { withoutEditor, onCopy: () => undefined, onTaskTimer: () => undefined });
  const review = useReview(store, {
    now: current,
    synced: true,
    menuButton,
    closingEditor: (action) => action(),
    withoutEditor: (_ids, action) => action(),
  });
  const cal = weekCalendar(store);
  const weekStart = params.get('week') ?? cal.dayKey(startOfWeek(cal, store.selectedDate));
  return (
    <main className="planner" data-screen="planner">
      <ListPanel
        store={store}
        onOpenTask={(id) => note(`open:${id}`)}
        onTaskMenu={open}
        onAddTask={(template) => note(`add:${template.listID}:${template.minutes}`)}
        onSignOut={() => note('signOut')}
        onIncoming={setIncoming}
        onPlaced={(id) => note(`placed:${id}`)}
        onOpenRoutines={() => setRoutines(true)}
      />
      <div className="main">
        <div className="amb" />
        <header className="head">
          <div>
            <h1 className="t-title">{localize('오늘')}</h1>
          </div>
          <div className="head-actions">
            <HeaderMenu entries={review.entries} anchor={menuButton} />
          </div>
        </header>
        {review.banner}
        <WeekView
          store={store}
          weekStart={weekStart}
          onOpenTask={(id, day) => note(`open:${id}:${day}`)}
          onTaskMenu={open}
          onCreateAt={(day, minute) => note(`create:${day}:${minute}`)}
          onSelectDate={(day) => note(`select:${day}`)}
          incoming={incoming}
          withoutEditor={withoutEditor}
        />
      </div>
      {menu}
      {review.dialog}
      {routines && (
        <RoutinesSheet
          store={store}
          onClose={(id) => {
            note(`routine:${id ?? 'none'}`);
            setRoutines(false);
          }}
        />
      )}
    </main>
  );
}

window.__views = {
  store,
  log,
  setNow: (instant) => {
    now = instant;
    store.refresh();
  },
};

createRoot(document.getElementById('root')!).render(<Page />);
