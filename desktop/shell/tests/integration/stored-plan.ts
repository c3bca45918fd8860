// The plan a device has stored before its first sign-in, written in the app's own format: a task
// with subtasks today and unfinished tasks yesterday. Bundled for the integration tests.
import { encodeAppData } from '../../../app/src/model/codec';
import { makeAppData, makeList, makeProfile, makeSubtask, makeTask } from '../../../app/src/model/records';

export function storedPlan(today: string, yesterday: string): string {
  const subtasks = [makeSubtask({ id: 's1', title: 'Outline' }), makeSubtask({ id: 's2', title: 'First draft', doneDays: [today] })];
  const tasks = [
    makeTask({ id: 'A', title: 'Write the plan', date: today, slot: 'time', startMinute: 11 * 60, minutes: 60, subtasks }),
    makeTask({ id: 'Y1', title: 'Call the bank', date: yesterday, slot: 'morning' }),
    makeTask({ id: 'Y2', title: 'Water the plants', date: yesterday, slot: 'time', startMinute: 9 * 60, minutes: 30 }),
  ];
  const profile = makeProfile({ id: 'P', name: 'Me', tasks, lists: [makeList({ id: 'L', name: 'Inbox' })], activeListID: 'L' });
  return encodeAppData(makeAppData({ onboarded: true, profiles: [profile], activeID: 'P' }));
}
