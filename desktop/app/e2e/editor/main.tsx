// Test page for the task editor over a real planner store in local storage with a fixed clock.
// Test code only.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../src/ui/styles.css';
import { pickLanguage, setLanguage } from '../../src/i18n';
import { DeviceStorage, PlannerStore } from '../../src/store';
import { systemCalendar } from '../../src/time';
import { initTheme } from '../../src/ui/kit';
import { TaskEditor } from '../../src/ui/taskEditor';

const params = new URLSearchParams(location.search);
setLanguage(pickLanguage(params.get('lang') ?? 'ko'));
initTheme();

const now = Number(params.get('now') ?? Date.now());
const calendar = systemCalendar();
const store = new PlannerStore(new DeviceStorage(), { clock: { now: () => now, calendar } });
store.selectedDate = now;
const closed: (string | null)[] = [];

declare global {
  interface Window {
    __editor: { closed: (string | null)[] };
  }
}
window.__editor = { closed };

function Page() {
  const [open, setOpen] = useState(true);
  const taskID = params.get('task');
  const minute = params.get('minute');
  return (
    <main className="planner" data-screen="planner">
      <h1 className="t-title">Planner</h1>
      {open && (
        <div className="panel-slot">
          <TaskEditor
            store={store}
            taskID={taskID}
            date={calendar.dayKey(now)}
            minute={minute === null ? null : Number(minute)}
            onClose={(id) => {
              closed.push(id);
              setOpen(false);
            }}
          />
        </div>
      )}
    </main>
  );
}

createRoot(document.getElementById('root')!).render(<Page />);
