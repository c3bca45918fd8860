import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  READ_FAILED_LOG,
  currentSystemFormats,
  onSystemFormatsChange,
  refreshSystemFormats,
  resetSystemFormatsForTests,
  watchSystemFormats,
} from './systemFormats';

afterEach(() => {
  resetSystemFormatsForTests();
  vi.restoreAllMocks();
});

describe('system formats', () => {
  it('stores an answer and tells the listeners only when it changes', async () => {
    const calls: string[] = [];
    onSystemFormatsChange(() => calls.push('a'));
    const answers: unknown[] = [
      { hour24: true, firstWeekday: 2 },
      { hour24: true, firstWeekday: 2 },
      { hour24: false, firstWeekday: 2 },
      null,
      null,
    ];
    const invoke = vi.fn(async () => answers.shift());
    await refreshSystemFormats(invoke);
    expect(currentSystemFormats()).toEqual({ hour24: true, firstWeekday: 2 });
    await refreshSystemFormats(invoke);
    expect(calls).toEqual(['a']);
    await refreshSystemFormats(invoke);
    expect(currentSystemFormats()).toEqual({ hour24: false, firstWeekday: 2 });
    await refreshSystemFormats(invoke);
    // A null answer replaces a known value; a second null changes nothing.
    expect(currentSystemFormats()).toBeNull();
    await refreshSystemFormats(invoke);
    expect(calls).toEqual(['a', 'a', 'a']);
    expect(invoke).toHaveBeenCalledWith('system_formats', {});
  });

  it('a listener that leaves during the call does not disturb the others', async () => {
    const calls: string[] = [];
    const removeFirst = onSystemFormatsChange(() => {
      calls.push('first');
      removeFirst();
    });
    onSystemFormatsChange(() => calls.push('second'));
    await refreshSystemFormats(async () => ({ hour24: true, firstWeekday: 1 }));
    await refreshSystemFormats(async () => ({ hour24: false, firstWeekday: 1 }));
    expect(calls).toEqual(['first', 'second', 'second']);
  });

  it('keeps the last value and logs when the call fails', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await refreshSystemFormats(async () => ({ hour24: true, firstWeekday: 2 }));
    await refreshSystemFormats(async () => Promise.reject('denied'));
    expect(currentSystemFormats()).toEqual({ hour24: true, firstWeekday: 2 });
    expect(log).toHaveBeenCalledWith(READ_FAILED_LOG, 'denied');
  });

  it('in the shell reads at once and again on every focus; in a browser does nothing', async () => {
    const invoke = vi.fn(async () => ({ hour24: true, firstWeekday: 2 }));
    await watchSystemFormats(invoke, false);
    window.dispatchEvent(new Event('focus'));
    expect(invoke).not.toHaveBeenCalled();
    expect(currentSystemFormats()).toBeNull();

    await watchSystemFormats(invoke, true);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(currentSystemFormats()).toEqual({ hour24: true, firstWeekday: 2 });
    window.dispatchEvent(new Event('focus'));
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});
