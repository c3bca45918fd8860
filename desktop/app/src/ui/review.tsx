// Looking back at a day: the banner and menu entries, the review sheet and its move sheet.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { localeIdentifier, localize } from '../i18n';
import type { Task } from '../model/records';
import {
  completeReviewedTasks,
  moveReviewedTasks,
  remainingReview,
  ReviewSelection,
  ReviewSummary,
  reviewTargetDay,
  yesterdayReview,
  yesterdaySummary,
  type Review,
} from '../model/review';
import type { PlannerStore } from '../store';
import { DateFormatter, type AppCalendar, type DayKey, type Instant } from '../time';
import { firstEnabledButton } from './focus';
import { useNow, useStoreData } from './hooks';
import { Icon } from './icon';
import type { MenuEntry } from './menu';
import { Sheet } from './sheet';
import { dayStartOf, formatDuration } from './timeHelpers';

export const REVIEW_CLOSED_KEY = 'dovrane:v1:device:yesterdayReviewClosed';

/** Runs `action` once the editor is out of the way; `keepEditing` when the user stays in the editor. */
export type ReviewWithoutEditor = (taskIDs: readonly string[], action: () => void, keepEditing?: () => void) => void;

/** The stored day key of the last dismissed banner, or "" when there is none or it cannot be read. */
export function readReviewClosedDay(): DayKey {
  try {
    return window.localStorage.getItem(REVIEW_CLOSED_KEY) ?? '';
  } catch {
    return '';
  }
}

function writeReviewClosedDay(key: DayKey): void {
  try {
    window.localStorage.setItem(REVIEW_CLOSED_KEY, key);
  } catch {
    // The banner stays dismissed for this session only.
  }
}

/** Whether b falls on the day after a. */
export function isDayAfter(a: Instant, b: Instant, cal: AppCalendar): boolean {
  return cal.isSameDay(cal.addingDays(1, cal.startOfDay(a)), b);
}

function focusMenuButtonFromBody(menuButton: RefObject<HTMLElement | null> | undefined): void {
  const doc = document;
  if (doc.activeElement !== null && doc.activeElement !== doc.body) return;
  menuButton?.current?.focus();
}

export interface UseReviewOptions {
  now: Instant;
  /** The account's data is ready and, with an account, up to date. */
  synced: boolean;
  menuButton?: RefObject<HTMLElement | null>;
  closingEditor: (action: () => void, keepEditing?: () => void) => void;
  withoutEditor: ReviewWithoutEditor;
}

export interface ReviewParts {
  entries: MenuEntry[];
  banner: ReactNode;
  dialog: ReactNode;
}

export function useReview(store: PlannerStore, { now, synced, menuButton, closingEditor, withoutEditor }: UseReviewOptions): ReviewParts {
  useStoreData(store);
  const [closedDay, setClosedDay] = useState<DayKey>(readReviewClosedDay);
  const [open, setOpen] = useState<Review | null>(null);
  const [seenSynced, setSeenSynced] = useState(synced);
  if (synced && !seenSynced) setSeenSynced(true);
  const cal = store.clock.calendar;
  const activeID = store.data.activeID;
  const summary = yesterdaySummary(store, now);
  const selected = store.selectedDate;
  const showing = open !== null && open.profileID === activeID ? open : null;

  // Switching profiles closes the review.
  useEffect(() => {
    if (open !== null && open.profileID !== activeID) setOpen(null);
  }, [open, activeID]);

  // After a review closes, the focus returns to the options button when nothing else holds it.
  const wasOpen = useRef(false);
  useLayoutEffect(() => {
    if (wasOpen.current && showing === null) focusMenuButtonFromBody(menuButton);
    wasOpen.current = showing !== null;
  });

  const dismiss = () => {
    const key = cal.dayKey(store.clock.now());
    setClosedDay(key);
    writeReviewClosedDay(key);
  };

  const openYesterday = () => closingEditor(() => setOpen(yesterdayReview(store, store.clock.now())));
  const openRemaining = () => closingEditor(() => setOpen(remainingReview(store, store.selectedDate, store.clock.now())));

  const entries: MenuEntry[] = [];
  if (cal.isSameDay(selected, now) && ReviewSummary.hasPlan(summary)) {
    entries.push({ kind: 'item', label: localize('어제 돌아보기'), onSelect: openYesterday });
  }
  entries.push({ kind: 'item', label: localize('남은 작업 정리'), onSelect: openRemaining });

  let banner: ReactNode = null;
  if (seenSynced && ReviewSummary.isVisible(summary, selected, now, closedDay, cal)) {
    banner = (
      <div className="review-banner">
        <button type="button" className="rb-open" onClick={openYesterday}>
          <span className="rb-title">{localize('어제 돌아보기')}</span>
          <span>{ReviewSummary.line(summary, localize)}</span>
        </button>
        <button
          type="button"
          className="icon-btn muted"
          aria-label={localize('닫기')}
          onClick={() => {
            dismiss();
            // The banner and its button are gone; do not leave the focus on the page body.
            queueMicrotask(() => focusMenuButtonFromBody(menuButton));
          }}
        >
          <Icon name="close" />
        </button>
      </div>
    );
  }

  let dialog: ReactNode = null;
  if (showing !== null) {
    dialog = (
      <ReviewSheet
        store={store}
        review={showing}
        withoutEditor={(ids, action) =>
          withoutEditor(ids, action, () => {
            setOpen(null);
            queueMicrotask(() => document.querySelector<HTMLElement>('.panel .input-lg')?.focus());
          })
        }
        onResolved={() => {
          if (showing.kind === 'yesterday' && isDayAfter(showing.date, store.clock.now(), cal)) dismiss();
          setOpen(null);
        }}
        onClose={() => setOpen(null)}
      />
    );
  }

  return { entries, banner, dialog };
}

export interface ReviewSheetProps {
  store: PlannerStore;
  review: Review;
  withoutEditor: (taskIDs: readonly string[], action: () => void) => void;
  onResolved: () => void;
  onClose: () => void;
}

function dayText(day: Instant, cal: AppCalendar): string {
  return DateFormatter.day(day, 'MMMMdEEEE', localeIdentifier(), cal.zone);
}

function PlainRow({ task, done = false }: { task: Task; done?: boolean }) {
  return (
    <div className={done ? 'rv-row small done' : 'rv-row small'}>
      <span className="em" aria-hidden="true">
        {task.emoji}
      </span>
      <span className="ttl">{task.title}</span>
    </div>
  );
}

export function ReviewSheet({ store, review, withoutEditor, onResolved, onClose }: ReviewSheetProps) {
  useStoreData(store);
  const now = useNow(store);
  const cal = store.clock.calendar;
  const [openedOn] = useState(() => cal.dayKey(store.clock.now()));
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set(review.taskIDs));
  const [moveDay, setMoveDay] = useState<DayKey | null>(null);
  const [focusTurn, setFocusTurn] = useState(0);
  const [, refresh] = useState(0);
  const content = useRef<HTMLDivElement>(null);

  // A yesterday review kept open past midnight becomes a review of that day's remaining tasks.
  const effective: Review = review.kind === 'yesterday' && !isDayAfter(review.date, now, cal) ? { ...review, kind: 'remaining' } : review;
  const yesterday = effective.kind === 'yesterday';
  const selection = new ReviewSelection(store, effective, selected, now);
  const { tasks, chosen, doneTasks, recurringTasks, chosenToComplete } = selection;
  const recurring = yesterday ? recurringTasks : [];

  useEffect(() => {
    if (focusTurn === 0) return;
    firstEnabledButton(content.current?.closest('.sheet-dialog') ?? null)?.focus();
  }, [focusTurn]);

  const toggle = (id: string) =>
    setSelected((was) => {
      const next = new Set(was);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const moveTo = (day: Instant) => {
    const current = store.clock.now();
    if (cal.dayKey(day) < cal.dayKey(current)) {
      refresh((n) => n + 1);
      return;
    }
    const ids = chosen.map((t) => t.id);
    withoutEditor(ids, () => {
      moveReviewedTasks(store, effective, ids, day);
      onResolved();
    });
  };

  const move = () => {
    const current = store.clock.now();
    const target = reviewTargetDay(effective, current, cal);
    if (cal.dayKey(current) !== openedOn) {
      setMoveDay(cal.dayKey(target));
      return;
    }
    moveTo(target);
  };

  const complete = () => {
    if (!isDayAfter(review.date, store.clock.now(), cal)) {
      refresh((n) => n + 1);
      return;
    }
    const ids = chosenToComplete.map((t) => t.id);
    withoutEditor(ids, () => {
      completeReviewedTasks(store, effective, ids);
      setSelected((was) => new Set([...was].filter((id) => !ids.includes(id))));
      setFocusTurn((n) => n + 1);
    });
  };

  const selectable = (task: Task, meta: string) => {
    const on = selected.has(task.id);
    return (
      <button key={task.id} type="button" className="rv-row" role="checkbox" aria-checked={on} onClick={() => toggle(task.id)}>
        <span className="em" aria-hidden="true">
          {task.emoji}
        </span>
        <span className="ttl">{task.title}</span>
        <span className="meta">{meta}</span>
        <span className={on ? 'check on' : 'check'} aria-hidden="true">
          <Icon name="check" size="xs" />
        </span>
      </button>
    );
  };

  const left = tasks.length + recurring.length;
  let actions: ReactNode;
  if (yesterday && tasks.length === 0) {
    actions = (
      <>
        {recurring.length > 0 && (
          <button type="button" className="sheet-pill outlined" disabled={chosenToComplete.length === 0} onClick={complete}>
            {localize('어제 했어요 (%lld)', chosenToComplete.length)}
          </button>
        )}
        <button type="button" className={left === 0 ? 'sheet-pill' : 'rv-quiet'} onClick={onResolved}>
          {localize('닫기')}
        </button>
      </>
    );
  } else {
    actions = (
      <>
        {yesterday ? (
          <button type="button" className="sheet-pill" disabled={chosen.length === 0} onClick={move}>
            {localize('오늘로 옮기기 (%lld)', chosen.length)}
          </button>
        ) : (
          <button type="button" className="sheet-pill" disabled={chosen.length === 0} onClick={move}>
            {localize('내일로 미루기 (%lld)', chosen.length)}
          </button>
        )}
        {yesterday && (
          <button type="button" className="sheet-pill outlined" disabled={chosenToComplete.length === 0} onClick={complete}>
            {localize('어제 했어요 (%lld)', chosenToComplete.length)}
          </button>
        )}
        <div>
          <button type="button" className="sheet-pill outlined" onClick={onResolved}>
            {localize('그대로 둘게요')}
          </button>
          <button
            type="button"
            className="sheet-pill outlined"
            disabled={chosen.length === 0}
            onClick={() => setMoveDay(cal.dayKey(reviewTargetDay(effective, store.clock.now(), cal)))}
          >
            {localize('다른 날로 옮기기 (%lld)', chosen.length)}
          </button>
        </div>
      </>
    );
  }

  return (
    <>
      <Sheet className="review-sheet" title={localize(yesterday ? '어제 돌아보기' : '남은 작업')} onClose={onClose}>
        <div ref={content} className="rv">
          <p className="rv-micro">{dayText(effective.date, cal)}</p>
          <div className="rv-list">
            {yesterday && doneTasks.length > 0 && (
              <>
                <h3>{localize('해낸 일 %lld', doneTasks.length)}</h3>
                {doneTasks.map((task) => (
                  <PlainRow key={task.id} task={task} done />
                ))}
              </>
            )}
            {yesterday && left > 0 && <h3>{localize('남은 일 %lld', left)}</h3>}
            {!yesterday && tasks.length === 0 && <p>{localize('미룰 작업이 없어요')}</p>}
            {!yesterday && tasks.length > 0 && (
              <>
                <p>{localize('아직 못 한 작업이에요. 내일로 미룰까요?')}</p>
                <p>{localize('%lld개 선택됨', chosen.length)}</p>
              </>
            )}
            {tasks.map((task) => selectable(task, formatDuration(task.minutes)))}
            {recurring.map((task) => selectable(task, localize('오늘도 있어요')))}
          </div>
          <div className="rv-acts">
            {actions}
          </div>
        </div>
      </Sheet>
      {moveDay !== null && (
        <ReviewMoveSheet
          store={store}
          review={effective}
          content={selection}
          now={now}
          initial={moveDay}
          onMove={(day) => {
            setMoveDay(null);
            moveTo(day);
          }}
          onClose={() => setMoveDay(null)}
        />
      )}
    </>
  );
}

export interface ReviewMoveSheetProps {
  store: PlannerStore;
  review: Review;
  content: ReviewSelection;
  now: Instant;
  initial: DayKey;
  onMove: (day: Instant) => void;
  onClose: () => void;
}

export function ReviewMoveSheet({ store, review, content, now, initial, onMove, onClose }: ReviewMoveSheetProps) {
  const cal = store.clock.calendar;
  const [picked, setPicked] = useState<DayKey>(initial);
  const todayKey = cal.dayKey(now);
  const reviewKey = cal.dayKey(review.date);
  const day = dayStartOf(cal, picked, Number.NaN);
  const valid = !Number.isNaN(day) && picked >= todayKey && picked !== reviewKey;
  const moving = valid ? content.chosenForTarget(day) : content.chosen;
  const minimum = reviewKey === todayKey ? cal.dayKey(cal.startOfDay(cal.addingDays(1, cal.startOfDay(now)))) : todayKey;
  return (
    <Sheet className="review-sheet" title={localize('옮기기 (%lld)', moving.length)} onClose={onClose}>
      <div className="rv">
        <p className="rv-micro">{localize('언제로 옮길까요?')}</p>
        <div className="rv-list lined">
          {moving.map((task) => (
            <PlainRow key={task.id} task={task} />
          ))}
        </div>
        <label className="acct-row">
          <span>{localize('날짜')}</span>
          <input type="date" value={picked} min={minimum} onChange={(event) => setPicked(event.currentTarget.value)} />
        </label>
        <div className="rv-acts">
          <button type="button" className="sheet-pill" disabled={!valid || moving.length === 0} onClick={() => onMove(day)}>
            {valid ? localize('%lld개를 %@로 옮기기', moving.length, dayText(day, cal)) : localize('옮기기')}
          </button>
        </div>
      </div>
    </Sheet>
  );
}
