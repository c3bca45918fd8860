// Test page for the UI kit: the dialogs, a sheet with a prompt, the display settings, and a
// planner skeleton that carries the style sheet's layout rules. Test code only.
import { useState, type CSSProperties } from 'react';
import { createRoot } from 'react-dom/client';
import '../../src/ui/styles.css';
import { setLanguage, pickLanguage } from '../../src/i18n';
import {
  ConfirmDialog,
  DeleteTaskDialog,
  DisplaySection,
  Icon,
  LogoMark,
  NameDialog,
  ReplacementPromptDialog,
  Sheet,
  initTheme,
} from '../../src/ui/kit';

setLanguage(pickLanguage(new URLSearchParams(location.search).get('lang') ?? 'ko'));
initTheme();

interface Prefs {
  theme: string;
  timeFormat: string;
  firstWeekday?: number;
}

/** Just enough of the planner store for the display settings. */
class PrefsStore {
  prefs: Prefs = { theme: 'dark', timeFormat: 'system' };
  readonly saveFailures = 0;
  readonly clock = { now: () => Date.now() };
  private listeners = new Set<() => void>();
  get data() {
    return this.prefs;
  }
  observe(listener: () => void) {
    this.listeners.add(listener);
    return { close: () => void this.listeners.delete(listener) };
  }
  setFirstWeekday(n: number) {
    const { firstWeekday: _, ...rest } = this.prefs;
    this.prefs = n === 0 ? rest : { ...rest, firstWeekday: n };
    this.listeners.forEach((l) => l());
  }
  setPreferences(change: (prefs: Prefs) => Prefs) {
    this.prefs = change(this.prefs);
    this.listeners.forEach((l) => l());
  }
}

const store = new PrefsStore();

type Open = null | 'confirm' | 'unasked' | 'notice' | 'sheet' | 'display' | 'replacement' | 'delete';

function block(lane: number, lanes: number, top: number, height: number): CSSProperties {
  return { top, height, '--lane': lane, '--lanes': lanes } as CSSProperties;
}

function Blocks() {
  return (
    <div className="grid-wrap">
      <div className="grid" style={{ '--hour': '64px' } as CSSProperties}>
        <div className="times" aria-hidden="true">
          <span style={{ top: 576 }}>9:00</span>
          <span style={{ top: 640 }}>10:00</span>
          <span className="now-t" style={{ top: 660 }}>10:18</span>
        </div>
        <div className="cols">
          <div className="col" data-day="2026-03-04" data-testid="col">
            {[0, 1, 2].map((lane) => (
              <div key={lane} className="blk" data-testid={`blk-${lane}`} data-lane={lane} data-lanes={3} style={block(lane, 3, 577 + lane * 20, 94)}>
                <button type="button" className="blk-open">
                  <span className="em" aria-hidden="true">
                    📝
                  </span>
                  <span className="copy">
                    <span className="ttl t-body">Task {lane + 1}</span>
                    <span className="meta">9:00–10:30</span>
                  </span>
                </button>
              </div>
            ))}
            <div className="blk ev" data-testid="ev-1" data-lanes={3} role="group" aria-label="Calendar event: Standup" style={block(1, 3, 700, 40)}>
              <Icon name="calendar" />
              <span className="ttl t-body">Standup</span>
            </div>
            <div className="nowline" style={{ top: 660 }} />
          </div>
        </div>
      </div>
    </div>
  );
}

function Page() {
  const [open, setOpen] = useState<Open>(null);
  const [prompt, setPrompt] = useState(false);
  const [nested, setNested] = useState(false);
  const [rows, setRows] = useState(['Inbox', 'Work', 'Home']);
  const [log, setLog] = useState<string[]>([]);
  const close = () => setOpen(null);
  const note = (text: string) => setLog((l) => [...l, text]);
  return (
    <main className="planner" data-screen="planner">
      <aside className="side" aria-label="To-do">
        <div className="side-top">
          <button type="button" className="profile" aria-haspopup="menu" aria-expanded="false">
            <span aria-hidden="true">
              <LogoMark />
            </span>
            <span className="pname">Me</span>
            <Icon name="chevron-down" size="xs" />
          </button>
        </div>
        <p className="side-note">
          <Icon name="info" />
          Drag a to-do onto the schedule
        </p>
      </aside>
      <div className="main">
        <div className="amb" />
        <header className="head">
          <div>
            <h1 className="t-title">Today</h1>
            <p className="t-titlesub">Wednesday 4 March</p>
          </div>
          <div className="head-actions">
            <button type="button" className="icon-btn side-toggle" aria-label="Show to-do lists" aria-expanded="false">
              <Icon name="sidebar" />
            </button>
            <button type="button" className="pill" data-testid="open-confirm" onClick={() => setOpen('confirm')}>
              <Icon name="plus" size="s" />
              Add task
            </button>
            <button type="button" className="btn-text" data-testid="open-unasked" onClick={() => setOpen('unasked')}>
              unasked
            </button>
            <button type="button" className="btn-text" data-testid="open-notice" onClick={() => setOpen('notice')}>
              notice
            </button>
            <button type="button" className="btn-text" data-testid="open-sheet" onClick={() => setOpen('sheet')}>
              sheet
            </button>
            <button type="button" className="btn-text" data-testid="open-display" onClick={() => setOpen('display')}>
              display
            </button>
            <button type="button" className="btn-text" data-testid="open-replacement" onClick={() => setOpen('replacement')}>
              replacement
            </button>
            <button type="button" className="btn-text" data-testid="open-delete" onClick={() => setOpen('delete')}>
              delete
            </button>
          </div>
        </header>
        <Blocks />
        <output data-testid="log" className="sr-only">
          {log.join(',')}
        </output>
      </div>
      {open === 'confirm' && (
        <ConfirmDialog
          title="Discard your changes?"
          emoji="🧹"
          description="Your edits to this task will be lost."
          actions={[
            { label: 'Discard', danger: true, onClick: () => (note('discard'), close()) },
            { label: 'Save first', onClick: () => (note('save'), close()) },
          ]}
          cancelLabel="Keep editing"
          onCancel={() => (note('cancel'), close())}
        />
      )}
      {open === 'unasked' && (
        <ConfirmDialog
          title="Time's up"
          emoji="⏳"
          description="Stretch"
          unasked
          actions={[
            { label: 'Done', onClick: () => (note('done'), close()) },
            { label: '5 more min', onClick: () => (note('extend'), close()) },
          ]}
          cancelLabel="Close"
          onCancel={() => (note('dismiss'), close())}
        />
      )}
      {open === 'notice' && (
        <ConfirmDialog
          title="Notice"
          description="Couldn't read your saved data"
          dismissible={false}
          actions={[{ label: 'OK', onClick: () => (note('ok'), close()) }]}
          onCancel={() => note('notice-cancel')}
        />
      )}
      {open === 'replacement' && (
        <ReplacementPromptDialog prompt={{ count: 3 }} onKeep={() => (note('keep'), close())} onContinue={() => (note('continue'), close())} />
      )}
      {open === 'delete' && (
        <DeleteTaskDialog
          task={{ title: 'Stretch', emoji: '🧘', repeatRule: 'daily' }}
          onDelete={(scope) => (note(`delete-${scope}`), close())}
          onCancel={close}
        />
      )}
      {open === 'sheet' && (
        <Sheet title="Edit lists" onClose={() => (note('sheet-close'), close())}>
          <ul className="ed-list">
            {rows.map((row) => (
              <li key={row} className="ed-row">
                <span className="em">📋</span>
                <span className="nm">{row}</span>
                <button type="button" className="icon-btn" aria-label={`Delete: ${row}`} onClick={() => setRows(rows.filter((r) => r !== row))}>
                  <Icon name="trash" />
                </button>
              </li>
            ))}
          </ul>
          <button type="button" className="ed-add" disabled>
            <Icon name="plus" />
            Disabled
          </button>
          <textarea className="memo" aria-label="Notes" rows={2} />
          <a href="#help">Help</a>
          <button type="button" className="ed-add" data-testid="open-prompt" onClick={() => setPrompt(true)}>
            <Icon name="edit" />
            Rename
          </button>
          <button type="button" className="sheet-pill" data-testid="open-nested" onClick={() => setNested(true)}>
            Delete list
          </button>
          {prompt && (
            <NameDialog
              title="Rename list"
              fieldLabel="List name"
              initial="Inbox"
              canSave={(value) => value.trim() !== ''}
              onSave={(value) => {
                note(`saved-${value}`);
                setPrompt(false);
              }}
              onCancel={() => (note('prompt-cancel'), setPrompt(false))}
            />
          )}
          {nested && (
            <ConfirmDialog
              title="Delete this list and its tasks?"
              description="It's also deleted on this account's other devices. You can't undo this."
              actions={[{ label: 'Delete', danger: true, onClick: () => (note('nested-delete'), setNested(false)) }]}
              onCancel={() => (note('nested-cancel'), setNested(false))}
            />
          )}
        </Sheet>
      )}
      {open === 'display' && (
        <Sheet title="Settings" className="account-sheet" onClose={close}>
          <DisplaySection store={store} />
        </Sheet>
      )}
    </main>
  );
}

createRoot(document.getElementById('root')!).render(<Page />);
