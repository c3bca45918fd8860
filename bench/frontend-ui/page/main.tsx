// Benchmark page: the day layout and the day view with 500 items against plain rows of the
// same items, and one drag frame. Results go to window.__bench for the runner.
import type { ReactElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import '../../../desktop/app/src/ui/styles.css';
import { setLanguage } from '../../../desktop/app/src/i18n';
import { makeAppData, makeList, makeProfile, makeSubtask, makeTask, type Task } from '../../../desktop/app/src/model/records';
import { PlannerStore } from '../../../desktop/app/src/store';
import { FakeClock, MemoryStorage } from '../../../desktop/app/src/store/testKit';
import { AppCalendar } from '../../../desktop/app/src/time';
import { dayLayout, type CalendarEvent } from '../../../desktop/app/src/ui/dayLayout';
import { DayView } from '../../../desktop/app/src/ui/dayView';

setLanguage('en');
const calendar = new AppCalendar('UTC');
const NOW = Date.UTC(2026, 2, 4, 10, 18);
const DAY = Date.UTC(2026, 2, 4);
const KEY = '2026-03-04';

// 400 tasks (300 on the timetable in overlapping runs, 100 in the bands) and 100 events.
const tasks: Task[] = [];
for (let i = 0; i < 400; i++) {
  const timedTask = i < 300;
  tasks.push(
    makeTask({
      id: `T${i}`,
      title: `Task number ${i}`,
      date: KEY,
      slot: timedTask ? 'time' : (['anytime', 'morning', 'afternoon', 'evening'] as const)[i % 4]!,
      startMinute: (i * 37) % 1380,
      minutes: 15 + (i % 6) * 15,
      repeatRule: i % 9 === 0 ? 'daily' : 'none',
      doneDays: i % 11 === 0 ? [KEY] : [],
      subtasks: i % 7 === 0 ? [makeSubtask({ id: `S${i}`, title: 'step' })] : [],
    }),
  );
}
const events: CalendarEvent[] = Array.from({ length: 100 }, (_, i) => ({
  id: `E${i}`,
  title: `Meeting ${i}`,
  start: DAY + ((i * 53) % 1400) * 60_000,
  end: DAY + (((i * 53) % 1400) + 30) * 60_000,
  allDay: i % 25 === 0,
}));
const storage = new MemoryStorage(makeAppData({ profiles: [makeProfile({ id: 'P', name: 'Me', tasks, lists: [makeList({ id: 'L', name: 'Inbox' })] })], activeID: 'P' }));
const store = new PlannerStore(storage, { clock: new FakeClock(NOW, calendar) });

function PlainRows() {
  const rows = [...store.todayTasks(DAY).map((t) => ({ id: t.id, title: t.title, note: `${t.minutes} min` })), ...events.map((e) => ({ id: e.id, title: e.title, note: '' }))];
  return (
    <ul>
      {rows.map((row) => (
        <li key={row.id}>
          <button type="button">{row.title}</button>
          <span>{row.note}</span>
        </li>
      ))}
    </ul>
  );
}

function View() {
  return (
    <div className="main" style={{ height: '900px' }}>
      <DayView store={store} date={KEY} onOpenTask={() => undefined} onCreateAt={() => undefined} onSelectDate={() => undefined} events={events} withoutEditor={(_t, _s, action) => action()} />
    </div>
  );
}

// The page's clock is coarse (0.1 ms), so each sample times a batch of calls.
function time(samples: number, batch: number, body: () => void): number[] {
  const out: number[] = [];
  for (let i = 0; i < samples; i++) {
    const start = performance.now();
    for (let j = 0; j < batch; j++) body();
    out.push((performance.now() - start) / batch);
  }
  return out;
}

const host = document.getElementById('root')!;

function renderOnce(element: ReactElement): () => void {
  let root = createRoot(host);
  return () => {
    flushSync(() => root.render(element));
    // Style and layout of what was rendered count too.
    void host.getBoundingClientRect().height;
    root.unmount();
    root = createRoot(host);
  };
}

async function run() {
  // Warm both paths so that the engine has compiled them before timing.
  const plain = renderOnce(<PlainRows />);
  const view = renderOnce(<View />);
  for (let i = 0; i < 5; i++) {
    plain();
    view();
  }
  const baselineLayout = time(21, 200, () => {
    store.todayTasks(DAY).map((t) => ({ id: t.id, title: t.title, minutes: t.minutes }));
  });
  const layout = time(21, 5, () => {
    dayLayout(store, DAY, events);
  });
  const plainRender = time(15, 1, plain);
  const viewRender = time(15, 1, view);

  // One drag frame: a pointer move that changes the target, with the render and layout it causes.
  const root = createRoot(host);
  flushSync(() => root.render(<View />));
  const block = host.querySelector<HTMLElement>('.col [data-task="T20"]')!;
  block.scrollIntoView({ block: 'center' });
  const open = block.querySelector<HTMLElement>('.blk-open')!;
  const box = open.getBoundingClientRect();
  const x = box.left + 30;
  let y = box.top + 5;
  const pointer = (type: string, atY: number) =>
    new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 1, button: 0, buttons: 1, clientX: x, clientY: atY, isPrimary: true });
  flushSync(() => open.dispatchEvent(pointer('pointerdown', y)));
  // Past the threshold and half a step down, so that each 16 px step below crosses a snap.
  y += 8;
  flushSync(() => window.dispatchEvent(pointer('pointermove', y)));
  const frames: number[] = [];
  const idle: number[] = [];
  for (let i = 0; i < 60; i++) {
    // 16 px is 15 minutes: every move lands on a new target.
    y += i % 2 === 0 ? 16 : -16;
    const before = host.querySelector('.times .tgt')?.textContent;
    const start = performance.now();
    flushSync(() => window.dispatchEvent(pointer('pointermove', y)));
    void host.getBoundingClientRect().height;
    frames.push(performance.now() - start);
    if (host.querySelector('.times .tgt')?.textContent === before) throw new Error('a drag frame kept its target');
    // A move within the same target: the handler alone.
    const still = performance.now();
    flushSync(() => window.dispatchEvent(pointer('pointermove', y + 1)));
    void host.getBoundingClientRect().height;
    idle.push(performance.now() - still);
    await new Promise((done) => requestAnimationFrame(() => done(null)));
  }
  const during = host.querySelectorAll('.blk.lifted').length;
  window.dispatchEvent(pointer('pointerup', y));
  const lifted = host.querySelectorAll('.blk').length;
  root.unmount();
  return {
    items: 500,
    blocks: lifted,
    liftedDuringDrag: during,
    baselineLayout,
    layout,
    plainRender,
    viewRender,
    dragFrame: frames,
    sameTargetMove: idle,
  };
}

declare global {
  interface Window {
    __bench: Promise<Record<string, number | number[]>>;
  }
}

window.__bench = run();
