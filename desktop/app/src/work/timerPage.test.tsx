import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, settle } from '../capture/testBridge';
import { setLanguage } from '../i18n';
import type { TimerPress, TimerView } from './session';
import { DRAG_REGION, FloatingTimerWindow, START_DRAG_COMMAND } from './timerPage';

function fakeLink() {
  let push: ((view: TimerView) => void) | null = null;
  const link = {
    removed: 0,
    presses: [] as TimerPress[],
    onState: vi.fn(async (handler: (view: TimerView) => void) => {
      push = handler;
      return () => {
        link.removed += 1;
      };
    }),
    act: vi.fn(async (press: TimerPress) => {
      link.presses.push(press);
      throw 'refused';
    }),
    openPlanner: vi.fn(async () => {}),
    hide: vi.fn(async () => {
      throw 'no window';
    }),
    send(view: TimerView) {
      act(() => push?.(view));
    },
  };
  return link;
}

const focus: TimerView = { kind: 'focus', taskID: 'a', day: '2026-03-10', emoji: '🔥', title: 'Write', seconds: 3725, paused: false, addMinute: true };

beforeEach(() => {
  vi.useFakeTimers();
  setLanguage('en');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function mount(link = fakeLink()) {
  const view = render(<FloatingTimerWindow link={link} />);
  await act(async () => settle());
  return { link, ...view };
}

const buttons = () => screen.getAllByRole('button').map((b) => b.getAttribute('aria-label'));

describe('FloatingTimerWindow', () => {
  it('starts busy with only the hide button, then shows "off" after 3 s', async () => {
    const { container, link } = await mount();
    const main = container.querySelector('main.ftimer')!;
    expect(main.getAttribute('aria-busy')).toBe('true');
    expect(main.getAttribute('data-window')).toBe('timer');
    expect(buttons()).toEqual(['Hide Timer']);
    act(() => vi.advanceTimersByTime(2999));
    expect(container.querySelector('.ft-off')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(container.querySelector('.ft-brand')!.textContent).toBe('Dovrane');
    expect(main.hasAttribute('aria-busy')).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Open Planner' }));
    expect(link.openPlanner).toHaveBeenCalled();
  });

  it('shows each state, restarts the stale timer, and falls back to "off" when states stop', async () => {
    const { container, link } = await mount();
    act(() => vi.advanceTimersByTime(2000));
    link.send(focus);
    expect(screen.getByRole('timer').textContent).toBe('1:02:05');
    expect(buttons()).toEqual(['Pause', 'Add 1 minute', 'Complete', 'Hide Timer']);
    act(() => vi.advanceTimersByTime(2500));
    expect(container.querySelector('.ft-off')).toBeNull();
    act(() => vi.advanceTimersByTime(500));
    expect(container.querySelector('.ft-off')).not.toBeNull();
    link.send({ ...focus, seconds: 65, paused: true, addMinute: false });
    expect(screen.getByRole('timer').textContent).toBe('1:05');
    expect(screen.getByRole('timer').className).toBe('ft-digits faint');
    expect(buttons()).toEqual(['Resume', 'Complete', 'Hide Timer']);
  });

  it('sends presses with the shown view and swallows their failures', async () => {
    const { link } = await mount();
    link.send({ kind: 'timeUp', taskID: 'b', day: '2026-03-11', emoji: '', title: 'Read' });
    expect(screen.getByText('Your focus time is over')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '5 more min' }));
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    fireEvent.click(screen.getByRole('button', { name: 'Hide Timer' }));
    await act(async () => settle());
    expect(link.presses).toEqual([
      { action: 'extend5', taskID: 'b', day: '2026-03-11' },
      { action: 'completeExpired', taskID: 'b', day: '2026-03-11' },
      { action: 'dismiss', taskID: 'b', day: '2026-03-11' },
    ]);
    expect(link.hide).toHaveBeenCalled();
    link.send({ kind: 'task', taskID: 'c', day: 'd', emoji: '', title: 'Plan', seconds: 10 });
    fireEvent.click(screen.getByRole('button', { name: 'Start focus' }));
    expect(link.presses.at(-1)).toEqual({ action: 'start', taskID: 'c', day: 'd' });
  });

  it.each([
    [{ kind: 'next', emoji: '', title: 'Standup', seconds: 90 } as TimerView, 'Starts in 2 min', true],
    [{ kind: 'next', emoji: '📞', title: 'Call', seconds: 30 } as TimerView, 'Starts in 1 min', false],
    [{ kind: 'meeting', title: 'Review', seconds: 59 } as TimerView, '0:59', true],
    [{ kind: 'none' } as TimerView, 'Nothing on right now', false],
  ])('draws %j', async (view, text, calendarIcon) => {
    const { container, link } = await mount();
    link.send(view);
    expect(container.textContent).toContain(text);
    expect(container.querySelector('.ft-title .ic') !== null).toBe(calendarIcon);
    expect(buttons()).toEqual(['Hide Timer']);
  });

  it('marks the face but no button as a drag region, and drags only from the face', async () => {
    const bridge = fakeBridge();
    const link = fakeLink();
    const { container } = render(<FloatingTimerWindow link={link} bridge={bridge} />);
    await act(async () => settle());
    link.send(focus);
    for (const selector of ['main', '.ft-title', '.ft-emoji', '.ft-name', '.ft-row', '.ft-digits']) {
      expect(container.querySelector(selector)!.getAttribute(DRAG_REGION)).toBe('');
    }
    expect(container.querySelectorAll(`button[${DRAG_REGION}]`)).toHaveLength(0);
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Pause' }));
    fireEvent.mouseDown(container.querySelector('.ft-digits')!, { button: 2 });
    await act(async () => settle());
    expect(bridge.calls).toEqual([]);
    fireEvent.mouseDown(container.querySelector('.ft-digits')!);
    await act(async () => settle());
    expect(bridge.calls).toEqual([{ command: START_DRAG_COMMAND, args: {} }]);
  });

  it('removes a subscription that resolves after unmount', async () => {
    const link = fakeLink();
    let resolve: (remove: () => void) => void = () => {};
    link.onState = vi.fn(() => new Promise<() => void>((r) => (resolve = r)));
    const { unmount } = render(<FloatingTimerWindow link={link} />);
    unmount();
    const remove = vi.fn();
    resolve(remove);
    await act(async () => settle());
    expect(remove).toHaveBeenCalled();
  });
});
