import { activeProfileOf } from '../model/activity';
import type { PlannerStore } from '../store/plannerStore';
import type { Instant } from '../time';
import { timeUpTask } from '../work/session';

/** A quick focus needs an active profile with no focus running and no timed-out task waiting. */
export function canStartQuickFocus(store: PlannerStore, now: Instant): boolean {
  const profile = activeProfileOf(store.data);
  if (profile === null || profile.focus !== undefined) return false;
  return timeUpTask(store, now) === null;
}

/** Starts a stand-alone focus without moving the selected day. */
export function startQuickFocus(store: PlannerStore, minutes: number, now: Instant = store.clock.now()): boolean {
  if (!canStartQuickFocus(store, now)) return false;
  const selected = store.selectedDate;
  try {
    store.startStandaloneFocus(minutes, now);
  } finally {
    store.selectedDate = selected;
  }
  return true;
}
