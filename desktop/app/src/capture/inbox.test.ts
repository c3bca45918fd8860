import { afterEach, describe, expect, it, vi } from 'vitest';
import { storeWithTasks } from '../store/testKit';
import { ANSWER_FAILED_LOG, CaptureInbox, captureHandler, SAVE_FAILED_LOG } from './inbox';
import { fakeBridge, settle } from './testBridge';

const NOW = Date.UTC(2026, 2, 1, 12);

afterEach(() => vi.restoreAllMocks());

function results(bridge: ReturnType<typeof fakeBridge>) {
  return bridge.calls.filter((c) => c.command === 'capture_result').map((c) => c.args);
}

describe('CaptureInbox', () => {
  it('listens once, to capture-text for the planner window', async () => {
    const bridge = fakeBridge();
    const inbox = new CaptureInbox(bridge);
    inbox.setHandler(() => ({ kind: 'noList' }));
    await inbox.start();
    await inbox.start();
    expect(bridge.listeners('capture-text')).toBe(1);
    bridge.emit('capture-text', 'capture', { id: 'x', text: 'y' });
    bridge.emit('capture-text', 'main', { id: 'a', text: 'y' });
    await settle();
    expect(results(bridge)).toEqual([{ id: 'a', ok: false, reason: 'noList' }]);
  });

  it('does nothing in a browser', async () => {
    const bridge = fakeBridge();
    bridge.desktop = false;
    await new CaptureInbox(bridge).start();
    expect(bridge.listen).not.toHaveBeenCalled();
  });

  it('files a repeated id once and answers it the same from memory', async () => {
    const bridge = fakeBridge();
    const { store } = storeWithTasks([], NOW);
    const inbox = new CaptureInbox(bridge);
    const handler = vi.fn(captureHandler(store, () => true));
    inbox.setHandler(handler);
    await inbox.receive({ id: 'same', text: 'call mum' });
    await inbox.receive({ id: 'same', text: 'call mum' });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(store.profile.tasks.map((t) => t.title)).toEqual(['call mum']);
    expect(results(bridge)).toEqual([
      { id: 'same', ok: true, reason: null },
      { id: 'same', ok: true, reason: null },
    ]);
  });

  it('forgets the oldest of 51 answers', async () => {
    const bridge = fakeBridge();
    const inbox = new CaptureInbox(bridge);
    const handler = vi.fn(() => ({ kind: 'empty' as const }));
    inbox.setHandler(handler);
    for (let i = 0; i <= 50; i += 1) await inbox.receive({ id: `id${i}`, text: ' ' });
    expect(handler).toHaveBeenCalledTimes(51);
    await inbox.receive({ id: 'id1', text: ' ' });
    expect(handler).toHaveBeenCalledTimes(51);
    await inbox.receive({ id: 'id0', text: ' ' });
    expect(handler).toHaveBeenCalledTimes(52);
    expect(results(bridge).at(-1)).toEqual({ id: 'id0', ok: false, reason: 'empty' });
  });

  it('answers unavailable without a handler, and after its removal, and remembers nothing', async () => {
    const bridge = fakeBridge();
    const inbox = new CaptureInbox(bridge);
    await inbox.receive({ id: 'a', text: 'x' });
    const first = vi.fn(() => ({ kind: 'noList' as const }));
    const second = vi.fn(() => ({ kind: 'noList' as const }));
    const removeFirst = inbox.setHandler(first);
    inbox.setHandler(second);
    removeFirst();
    await inbox.receive({ id: 'a', text: 'x' });
    expect(second).toHaveBeenCalledTimes(1);
    expect(first).not.toHaveBeenCalled();
    const removeSecond = inbox.setHandler(second);
    removeSecond();
    await inbox.receive({ id: 'b', text: 'x' });
    expect(results(bridge)).toEqual([
      { id: 'a', ok: false, reason: 'unavailable' },
      { id: 'a', ok: false, reason: 'noList' },
      { id: 'b', ok: false, reason: 'unavailable' },
    ]);
  });

  it('logs a handler that throws, answers unavailable and runs it again on a retry', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const bridge = fakeBridge();
    const inbox = new CaptureInbox(bridge);
    const boom = new Error('boom');
    const handler = vi.fn(() => {
      throw boom;
    });
    inbox.setHandler(handler);
    await inbox.receive({ id: 'a', text: 'x' });
    await inbox.receive({ id: 'a', text: 'x' });
    expect(handler).toHaveBeenCalledTimes(2);
    expect(error).toHaveBeenCalledWith(SAVE_FAILED_LOG, boom);
    expect(results(bridge)).toEqual([
      { id: 'a', ok: false, reason: 'unavailable' },
      { id: 'a', ok: false, reason: 'unavailable' },
    ]);
  });

  it('ignores payloads of another shape and logs a rejected answer', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const bridge = fakeBridge({
      capture_result: () => {
        throw 'bad id';
      },
    });
    const inbox = new CaptureInbox(bridge);
    const handler = vi.fn(() => ({ kind: 'noList' as const }));
    inbox.setHandler(handler);
    await inbox.receive({ id: 7, text: 'x' });
    await inbox.receive(null);
    expect(bridge.calls).toEqual([]);
    await inbox.receive({ id: 'a', text: 'x' });
    expect(error).toHaveBeenCalledWith(ANSWER_FAILED_LOG, 'bad id');
    expect(handler).toHaveBeenCalledTimes(1);
  });
});

describe('captureHandler', () => {
  it('files only while the tab lock holds', () => {
    const { store } = storeWithTasks([], NOW);
    let held = false;
    const handler = captureHandler(store, () => held);
    expect(handler('x')).toEqual({ kind: 'notSaved' });
    expect(store.profile.tasks).toEqual([]);
    held = true;
    expect(handler('x').kind).toBe('saved');
  });
});
