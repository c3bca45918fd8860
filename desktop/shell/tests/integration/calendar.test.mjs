// The calendar store on a real vdir tree of iCalendar files: calendars and colours, recurring
// events with exceptions across a change to summer time, all-day events, the span limits and id
// filters, change notices from the file monitor, the access question answered in its dialog, and
// hostile or broken files that must neither hang the store nor hide real events.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, utimesSync, rmSync, existsSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { cleanUp, launchApp, waitFor } from './harness.mjs';
import { windowsOf, x } from './capture-peers.mjs';

const identifier = JSON.parse(readFileSync(join(import.meta.dirname, '../../app.json'), 'utf8')).identifier;
const dayMs = 86_400_000;

const ics = (...lines) => ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//test//EN', ...lines, 'END:VCALENDAR', ''].join('\r\n');
const berlin = [
  'BEGIN:VTIMEZONE', 'TZID:Europe/Berlin',
  'BEGIN:DAYLIGHT', 'TZOFFSETFROM:+0100', 'TZOFFSETTO:+0200', 'DTSTART:19700329T020000',
  'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU', 'END:DAYLIGHT',
  'BEGIN:STANDARD', 'TZOFFSETFROM:+0200', 'TZOFFSETTO:+0100', 'DTSTART:19701025T030000',
  'RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU', 'END:STANDARD', 'END:VTIMEZONE',
];

// A tree, its access decision and the folders the app reads them from.
function seed({ access = 'granted' } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'dovrane-calendar-'));
  const data = join(root, 'data');
  const config = join(root, 'config');
  const tree = join(data, 'calendars');
  const put = (path, text) => {
    mkdirSync(dirname(join(tree, path)), { recursive: true });
    writeFileSync(join(tree, path), text);
  };
  put('personal/displayname', 'Personal\n');
  put('personal/color', '#FF0000\n');
  put('personal/standup.ics', ics(...berlin,
    'BEGIN:VEVENT', 'UID:weekly-1', 'SUMMARY:Standup', 'DTSTART;TZID=Europe/Berlin:20240318T100000',
    'DTEND;TZID=Europe/Berlin:20240318T103000', 'RRULE:FREQ=WEEKLY;COUNT=5',
    'EXDATE;TZID=Europe/Berlin:20240325T100000', 'END:VEVENT',
    'BEGIN:VEVENT', 'UID:weekly-1', 'SUMMARY:Standup moved', 'RECURRENCE-ID;TZID=Europe/Berlin:20240401T100000',
    'DTSTART;TZID=Europe/Berlin:20240401T140000', 'DTEND;TZID=Europe/Berlin:20240401T150000', 'END:VEVENT',
    'BEGIN:VEVENT', 'UID:weekly-1', 'RECURRENCE-ID;TZID=Europe/Berlin:20240408T100000', 'STATUS:CANCELLED',
    'DTSTART;TZID=Europe/Berlin:20240408T100000', 'END:VEVENT'));
  put('personal/easter.ics', ics('BEGIN:VEVENT', 'UID:easter', 'SUMMARY:Easter', 'DTSTART;VALUE=DATE:20240331',
    'DTEND;VALUE=DATE:20240402', 'END:VEVENT'));
  put('personal/broken.ics', 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:never\r\n');
  put('personal/garbage.ics', '\u0000\u00ff not a calendar at all');
  put('work/displayname', 'Office');
  put('work/team/displayname', 'Team');
  put('work/team/color', '#0080ff');
  put('work/team/ny.ics', ics('BEGIN:VEVENT', 'UID:ny-call', 'SUMMARY:New York call',
    'DTSTART;TZID=America/New_York:20240310T120000', 'DTEND;TZID=America/New_York:20240310T123000', 'END:VEVENT'));
  put('work/team/no-uid.ics', ics('BEGIN:VEVENT', 'SUMMARY:Walk-in', 'DTSTART:20240305T100000Z', 'END:VEVENT'));
  put('work/archive/displayname', 'Archive');
  put('.cache/ignored.ics', ics('BEGIN:VEVENT', 'UID:hidden', 'DTSTART:20240305T100000Z', 'END:VEVENT'));
  if (access) {
    mkdirSync(join(config, identifier), { recursive: true });
    writeFileSync(join(config, identifier, 'calendar-access'), `${access}\n`);
  }
  return {
    tree, put,
    accessFile: join(config, identifier, 'calendar-access'),
    env: { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config, TZ: 'Europe/Berlin' },
    remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }),
  };
}

const call = async (app, cmd, args = {}) => {
  const answer = await app.invoke('main', cmd, args);
  assert.equal(answer.ok, true, `${cmd} never rejects: ${answer.message}`);
  return answer.value;
};
const between = (app, startMs, endMs, calendarIds = null) => call(app, 'events_between', { startMs, endMs, calendarIds });

const march = Date.UTC(2024, 2, 1);
const may = Date.UTC(2024, 4, 1);
const meeting = (id, title, start, end, calendarID, allDay = false) => ({ id, title, start, end, calendarID, allDay });
const expected = [
  meeting('work/team@1709632800000', 'Walk-in', 1709632800000, 1709632800000, 'work/team'),
  meeting('ny-call@1710086400000', 'New York call', 1710086400000, 1710088200000, 'work/team'),
  meeting('weekly-1@1710752400000', 'Standup', 1710752400000, 1710754200000, 'personal'),
  meeting('easter@1711839600000', 'Easter', 1711839600000, 1712008800000, 'personal', true),
  meeting('weekly-1@1711972800000', 'Standup moved', 1711972800000, 1711976400000, 'personal'),
  meeting('weekly-1@1713168000000', 'Standup', 1713168000000, 1713169800000, 'personal'),
];

test('calendars and events of the tree', async (t) => {
  const tree = seed();
  const later = cleanUp(t);
  later(() => tree.remove());
  const app = await launchApp({ env: tree.env });
  later(() => app.stop());

  assert.equal(await call(app, 'calendar_permission'), 'granted');
  assert.deepEqual(await call(app, 'list_calendars'), [
    { id: 'personal', title: 'Personal', colorHex: '#FF0000', source: '' },
    { id: 'work/archive', title: 'Archive', colorHex: '#8E8E93', source: 'Office' },
    { id: 'work/team', title: 'Team', colorHex: '#0080FF', source: 'Office' },
  ]);
  assert.deepEqual(await between(app, march, may), expected);
  assert.deepEqual(await between(app, march, may, ['gone', 'work/team']), expected.slice(0, 2));
  assert.deepEqual(await between(app, march, may, ['gone']), []);
  assert.deepEqual(await between(app, march, may, []), []);
  assert.deepEqual(await between(app, march, march), []);
  assert.deepEqual(await between(app, may, march), []);
  const start = Date.UTC(2021, 0, 1);
  assert.deepEqual(await between(app, start, start + 1464 * dayMs + 1), []);
  assert.deepEqual(await between(app, start, start + 1464 * dayMs), expected);
  // An event overlapping the window's start counts; one ending at it does not.
  assert.deepEqual(await between(app, 1711839600000 + 1, 1711839600000 + 2), [expected[3]]);
  assert.deepEqual(await between(app, 1710754200000, 1710754200000 + 60_000), []);
});

test('changes of the tree send "calendar-changed" to the planner', async (t) => {
  const tree = seed();
  const later = cleanUp(t);
  later(() => tree.remove());
  const app = await launchApp({ env: tree.env });
  later(() => app.stop());
  await app.listen('main', 'calendar-changed', 'main');
  const notices = async () => (await app.received('main', 'calendar-changed')).length;

  const expectNotice = async (what, change) => {
    const before = await notices();
    const started = Date.now();
    change();
    await waitFor(async () => (await notices()) > before, { timeout: 10_000, interval: 50, what });
    assert.ok(Date.now() - started < 2_000, `${what} took ${Date.now() - started} ms`);
    assert.deepEqual((await app.received('main', 'calendar-changed')).at(-1), null);
    // Let the burst of one change settle before the next.
    await new Promise((r) => setTimeout(r, 400));
  };
  await expectNotice('a new file', () => tree.put('personal/lunch.ics',
    ics('BEGIN:VEVENT', 'UID:lunch', 'SUMMARY:Lunch', 'DTSTART:20240306T110000Z', 'DTEND:20240306T120000Z', 'END:VEVENT')));
  assert.equal((await between(app, march, may)).length, expected.length + 1);
  await expectNotice('a touched file', () => utimesSync(join(tree.tree, 'personal/easter.ics'), new Date(), new Date()));
  await expectNotice('a removed file', () => rmSync(join(tree.tree, 'personal/lunch.ics')));
  await expectNotice('a new calendar', () => mkdirSync(join(tree.tree, 'holidays')));
  await expectNotice('a file in the new calendar', () => tree.put('holidays/day.ics',
    ics('BEGIN:VEVENT', 'UID:day', 'DTSTART;VALUE=DATE:20240401', 'END:VEVENT')));
  await expectNotice('a file of an account calendar', () => tree.put('work/team/late.ics',
    ics('BEGIN:VEVENT', 'UID:late', 'DTSTART:20240402T180000Z', 'END:VEVENT')));
  assert.deepEqual((await call(app, 'list_calendars')).map((c) => c.id), ['personal', 'holidays', 'work/archive', 'work/team']);
});

// The access dialog of the app: a window of its process that is neither of its webview windows.
async function accessDialog(app, known) {
  return waitFor(async () => (await windowsOf(app, app.pid)).find((w) => !known.includes(w.id))?.id,
    { what: 'the access dialog' });
}

test('access is asked in a dialog; allowed, the calendars read at once', async (t) => {
  const tree = seed({ access: null });
  const later = cleanUp(t);
  later(() => tree.remove());
  const app = await launchApp({ env: tree.env, wm: true });
  later(() => app.stop());

  assert.equal(await call(app, 'calendar_permission'), 'notDetermined');
  assert.deepEqual(await call(app, 'list_calendars'), []);
  assert.deepEqual(await between(app, march, may), []);

  const known = (await windowsOf(app, app.pid)).map((w) => w.id);
  const asked = app.invoke('main', 'request_calendar_access');
  const dialog = await accessDialog(app, known);
  await x(app, 'xdotool', 'windowactivate', '--sync', String(dialog));
  await x(app, 'xdotool', 'key', 'Return');
  assert.deepEqual(await asked, { ok: true, value: true });
  assert.equal(readFileSync(tree.accessFile, 'utf8').trim(), 'granted');
  assert.equal(await call(app, 'calendar_permission'), 'granted');
  assert.equal((await call(app, 'list_calendars')).length, 3);
  assert.deepEqual(await between(app, march, may), expected);
  // Once decided, no second question.
  assert.equal(await call(app, 'request_calendar_access'), true);
});

test('a dismissed question answers false and stays open; a denial is kept', async (t) => {
  const tree = seed({ access: null });
  const later = cleanUp(t);
  later(() => tree.remove());
  const app = await launchApp({ env: tree.env, wm: true });
  later(() => app.stop());

  const known = (await windowsOf(app, app.pid)).map((w) => w.id);
  const asked = app.invoke('main', 'request_calendar_access');
  const dialog = await accessDialog(app, known);
  await x(app, 'xdotool', 'windowactivate', '--sync', String(dialog));
  await x(app, 'xdotool', 'key', 'Escape');
  assert.deepEqual(await asked, { ok: true, value: false });
  assert.equal(existsSync(tree.accessFile), false);
  assert.equal(await call(app, 'calendar_permission'), 'notDetermined');

  mkdirSync(dirname(tree.accessFile), { recursive: true });
  writeFileSync(tree.accessFile, 'denied\n');
  assert.equal(await call(app, 'calendar_permission'), 'denied');
  assert.equal(await call(app, 'request_calendar_access'), false);
  assert.deepEqual(await call(app, 'list_calendars'), []);
  writeFileSync(tree.accessFile, 'restricted\n');
  assert.equal(await call(app, 'calendar_permission'), 'restricted');
});

test('the tree can live elsewhere: its root is a setting', async (t) => {
  const tree = seed();
  const later = cleanUp(t);
  later(() => tree.remove());
  const elsewhere = mkdtempSync(join(tmpdir(), 'dovrane-calendar-root-'));
  later(() => rmSync(elsewhere, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }));
  mkdirSync(join(elsewhere, 'shared'));
  writeFileSync(join(elsewhere, 'shared', 'one.ics'),
    ics('BEGIN:VEVENT', 'UID:one', 'SUMMARY:Elsewhere', 'DTSTART:20240305T100000Z', 'END:VEVENT'));
  writeFileSync(join(dirname(tree.accessFile), 'calendar-root'), `${elsewhere}\n`);
  const app = await launchApp({ env: tree.env });
  later(() => app.stop());
  assert.deepEqual((await call(app, 'list_calendars')).map((c) => c.id), ['shared']);
  assert.deepEqual(await between(app, march, may),
    [meeting('one@1709632800000', 'Elsewhere', 1709632800000, 1709632800000, 'shared')]);
});

test('hostile rules answer within the bound while the other calls answer; long series and broken files keep their events', async (t) => {
  const tree = seed();
  const later = cleanUp(t);
  later(() => tree.remove());
  const plain = ['BEGIN:VEVENT', 'UID:plain', 'SUMMARY:Plain', 'DTSTART:20240305T100000Z', 'END:VEVENT'];
  const bySecond = (uid, ...rules) => ['BEGIN:VEVENT', `UID:${uid}`, 'DTSTART:20240101T000000Z', ...rules.map((r) => `RRULE:${r}`), 'END:VEVENT'];
  tree.put('hostile/0-plain.ics', ics(...plain));
  tree.put('hostile/never.ics', ics(...bySecond('never', 'FREQ=SECONDLY;BYYEARDAY=366;BYMONTH=1')));
  tree.put('hostile/rules.ics', ics(...bySecond('rules', ...Array.from({ length: 60 },
    (_, i) => `FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30;BYMINUTE=${i}`))));
  tree.put('hostile/events.ics', ics(...Array.from({ length: 2000 },
    (_, i) => bySecond(`e${i}`, 'FREQ=SECONDLY;BYMONTH=12;BYMONTHDAY=31')).flat()));
  tree.put('series/quarter-hours.ics', ics('BEGIN:VEVENT', 'UID:q', 'SUMMARY:Check', 'DTSTART:20180101T000000Z',
    'DURATION:PT5M', 'RRULE:FREQ=MINUTELY;INTERVAL=15', 'END:VEVENT'));
  tree.put('series/counted.ics', ics('BEGIN:VEVENT', 'UID:c', 'SUMMARY:Counted', 'DTSTART:20180101T000000Z',
    `RRULE:FREQ=MINUTELY;INTERVAL=15;COUNT=${2251 * 96 + 3}`, 'END:VEVENT'));
  tree.put('series/nul.ics', ics('BEGIN:VEVENT', 'UID:before-nul', 'SUMMARY:Kept', 'DTSTART:20240306T100000Z', 'END:VEVENT',
    'BEGIN:VEVENT', 'UID:after-nul', 'DTSTART:2024\u00000307T100000Z', 'END:VEVENT'));
  symlinkSync(tree.tree, join(tree.tree, 'loop'));
  symlinkSync(join(tree.tree, 'personal'), join(tree.tree, 'again'));
  const app = await launchApp({ env: tree.env });
  later(() => app.stop());

  // The folder loop and the second link list nothing twice.
  assert.deepEqual((await call(app, 'list_calendars')).map((c) => c.id),
    ['personal', 'hostile', 'series', 'work/archive', 'work/team']);

  // One page script starts the hostile read and, while it runs, the other calls: each answer's order.
  const wide = Date.UTC(2024, 0, 1);
  const run = await app.exec('main', `const [wide, span, march, may] = arguments;
    const shell = window.__DOVRANE_SHELL__;
    const order = [];
    const mark = (name, p) => p.then((value) => { order.push(name); return value; });
    const slow = mark('hostile', shell.invoke('events_between', { startMs: wide, endMs: wide + span, calendarIds: ['hostile'] }));
    const others = await Promise.all([
      mark('list', shell.invoke('list_calendars')),
      mark('none', shell.invoke('events_between', { startMs: march, endMs: may, calendarIds: [] })),
      mark('personal', shell.invoke('events_between', { startMs: march, endMs: may, calendarIds: ['personal'] })),
    ]);
    return { order, others, slow: await slow };`, wide, 1464 * dayMs, march, may);
  assert.equal(run.order.at(-1), 'hostile', `answers in order ${run.order}`);
  assert.equal(run.others[0].length, 5);
  assert.deepEqual(run.others[1], []);
  assert.deepEqual(run.others[2], expected.filter((m) => m.calendarID === 'personal'));
  assert.deepEqual(run.slow.filter((m) => m.id.startsWith('plain@')),
    [meeting('plain@1709632800000', 'Plain', 1709632800000, 1709632800000, 'hostile')]);
  await waitFor(() => app.log().includes('left out') && app.log().includes('hostile/'),
    { timeout: 10_000, what: 'the note of what was left out' });

  // The quarter-hour series begun in 2018 has all of its spring 2024 occurrences; the counted one
  // still ends after its last.
  const april15 = Date.UTC(2024, 3, 15);
  const spring = await between(app, march, april15, ['series']);
  const quarters = spring.filter((m) => m.title === 'Check');
  assert.equal(quarters.length, 4320);
  assert.deepEqual([quarters[0].start, quarters.at(-1).start, quarters.at(-1).end], [march, april15 - 900_000, april15 - 600_000]);
  assert.deepEqual(spring.filter((m) => m.title === 'Counted').map((m) => m.start), [march, march + 900_000, march + 1_800_000]);
  // The file cut by a NUL byte keeps the event before it.
  assert.deepEqual(spring.filter((m) => m.calendarID === 'series' && !['Check', 'Counted'].includes(m.title)),
    [meeting('before-nul@1709719200000', 'Kept', 1709719200000, 1709719200000, 'series')]);
});
