// A calendar tree of many events with long titles, for tests of large command replies.
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const identifier = JSON.parse(readFileSync(join(import.meta.dirname, '../../app.json'), 'utf8')).identifier;
const hourMs = 3_600_000;
const day = Date.UTC(2024, 2, 4);

// One calendar of `count` events with long titles (Latin and Korean, so the reply is not plain ASCII).
export function seedLongEvents(count, titleLength) {
  const root = mkdtempSync(join(tmpdir(), 'dovrane-replies-'));
  const data = join(root, 'data');
  const config = join(root, 'config');
  const folder = join(data, 'calendars', 'busy');
  mkdirSync(folder, { recursive: true });
  mkdirSync(join(config, identifier), { recursive: true });
  writeFileSync(join(config, identifier, 'calendar-access'), 'granted\n');
  writeFileSync(join(folder, 'displayname'), 'Busy\n');
  const stamp = (ms) => new Date(ms).toISOString().replace(/[-:]/g, '').replace(/\.\d+/, '');
  const meetings = [];
  for (let i = 0; i < count; i += 1) {
    const start = day + i * hourMs;
    const title = `${`${i} 회의 ${'agenda item '.repeat(titleLength)}`.slice(0, titleLength - 1)}.`;
    meetings.push({ id: `long-${i}@${start}`, title, start, end: start + hourMs / 2, calendarID: 'busy', allDay: false });
    writeFileSync(join(folder, `long-${i}.ics`), ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//test//EN',
      'BEGIN:VEVENT', `UID:long-${i}`, `SUMMARY:${title}`, `DTSTART:${stamp(start)}`, `DTEND:${stamp(start + hourMs / 2)}`,
      'END:VEVENT', 'END:VCALENDAR', ''].join('\r\n'));
  }
  return {
    meetings,
    // The text a page compares a reply with: the members in one order, whatever order they came in.
    flat: `(list) => JSON.stringify(list.map((m) => [m.id, m.title, m.start, m.end, m.calendarID, m.allDay]))`,
    span: [day, day + count * hourMs],
    env: { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config },
    remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }),
  };
}
