import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { CaptureClient } from './client';
import { QuickCaptureWindow } from './QuickCaptureWindow';
import { fakeBridge, settle, type FakeBridge } from './testBridge';

const UNAVAILABLE = '지금은 저장할 수 없어요. 계획 창을 열어 확인해 주세요.';
const NO_LIST = '목록이 없어서 저장하지 못했어요';
const HINT = 'Enter 저장 · esc 닫기';

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  setLanguage('ko');
  bridge = fakeBridge();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function mount(newId?: () => string) {
  let next = 0;
  const ids = newId ?? (() => `id${++next}`);
  const view = render(<QuickCaptureWindow link={new CaptureClient(bridge)} newId={ids} />);
  await act(() => settle());
  const field = screen.getByRole('textbox', { name: '빠른 입력' }) as HTMLInputElement;
  return { ...view, field };
}

function submits() {
  return bridge.calls.filter((c) => c.command === 'capture_submit').map((c) => c.args);
}

async function type(field: HTMLInputElement, text: string) {
  await act(async () => {
    fireEvent.change(field, { target: { value: text } });
  });
}

async function press(field: HTMLInputElement, key: string, extra: Record<string, unknown> = {}) {
  await act(async () => {
    fireEvent.keyDown(field, { key, ...extra });
    await settle();
  });
}

async function reply(payload: unknown) {
  await act(async () => {
    bridge.emit('capture-result', 'capture', payload);
  });
}

describe('QuickCaptureWindow', () => {
  it('renders the field, the hint and the planner button, focused', async () => {
    const { field, container } = await mount();
    expect(container.querySelector('main.qcapture')?.getAttribute('data-window')).toBe('capture');
    expect(field.className).toBe('qc-field');
    expect(field.placeholder).toBe('다음은 무엇을 할까요?');
    expect(field.getAttribute('autocomplete')).toBe('off');
    expect(field.getAttribute('spellcheck')).toBe('false');
    expect(document.activeElement).toBe(field);
    expect(screen.getByText(HINT).className).toBe('qc-hint');
    fireEvent.click(screen.getByRole('button', { name: '계획 열기' }));
    await act(() => settle());
    expect(bridge.calls.at(-1)?.command).toBe('show_planner');
    expect(bridge.listeners('capture-result')).toBe(1);
  });

  it('sends nothing for an empty or blank line and once for Enter twice', async () => {
    const { field } = await mount();
    await press(field, 'Enter');
    await type(field, ' \t ');
    await press(field, 'Enter');
    expect(submits()).toEqual([]);
    await type(field, ' plan ');
    await press(field, 'Enter');
    await press(field, 'Enter');
    expect(submits()).toEqual([{ id: 'id1', text: ' plan ' }]);
  });

  it('shows unavailable after 3,000 ms, resends the same id, and a late ok still clears', async () => {
    const { field } = await mount();
    await type(field, 'call');
    await press(field, 'Enter');
    await act(async () => vi.advanceTimersByTime(2999));
    expect(screen.queryByRole('alert')).toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.getByRole('alert').textContent).toBe(UNAVAILABLE);
    expect(screen.getByRole('alert').className).toBe('qc-error');
    await press(field, 'Enter');
    expect(submits()).toEqual([
      { id: 'id1', text: 'call' },
      { id: 'id1', text: 'call' },
    ]);
    expect(screen.queryByRole('alert')).toBeNull();
    await reply({ id: 'id1', ok: true, reason: null });
    expect(field.value).toBe('');
    expect(screen.getByText(HINT)).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(5000));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a reply frees the id of its text, so the next submission gets a new one', async () => {
    const { field } = await mount();
    await type(field, 'a');
    await press(field, 'Enter');
    await reply({ id: 'id1', ok: false, reason: 'noList' });
    expect(screen.getByRole('alert').textContent).toBe(NO_LIST);
    await press(field, 'Enter');
    expect(submits().map((s) => s.id)).toEqual(['id1', 'id2']);
  });

  it('a reply for another id frees that text but leaves the pending one alone', async () => {
    const { field } = await mount();
    await type(field, 'a');
    await press(field, 'Enter');
    await act(async () => vi.advanceTimersByTime(3000));
    await type(field, 'b');
    await press(field, 'Enter');
    await reply({ id: 'id1', ok: true });
    expect(field.value).toBe('b');
    await press(field, 'Enter');
    expect(submits().map((s) => s.id)).toEqual(['id1', 'id2']);
    await reply({ id: 'id2', ok: false, reason: 'empty' });
    expect(screen.queryByRole('alert')).toBeNull();
    await type(field, 'a');
    await press(field, 'Enter');
    expect(submits().map((s) => s.id)).toEqual(['id1', 'id2', 'id3']);
  });

  it('keeps a shown reason on an empty reply and clears it on typing', async () => {
    const { field } = await mount();
    await type(field, 'x');
    await press(field, 'Enter');
    await reply({ id: 'id1', ok: false, reason: 'noList' });
    await press(field, 'Enter');
    expect(screen.queryByRole('alert')).toBeNull();
    await reply({ id: 'id2', ok: false, reason: 'noList' });
    await press(field, 'Enter');
    await reply({ id: 'id3', ok: false, reason: 'empty' });
    expect(screen.queryByRole('alert')).toBeNull();
    await reply({ id: 'id3', ok: 'yes' });
    await type(field, 'xy');
    expect(screen.getByText(HINT)).toBeTruthy();
  });

  it('shows unavailable at once when the shell refuses the submission', async () => {
    bridge.answers.capture_submit = () => {
      throw 'empty';
    };
    const { field } = await mount();
    await type(field, 'x');
    await press(field, 'Enter');
    expect(screen.getByRole('alert').textContent).toBe(UNAVAILABLE);
    await press(field, 'Enter');
    expect(submits()).toHaveLength(2);
  });

  it('does not submit while an input method composes', async () => {
    const { field } = await mount();
    await type(field, '한');
    await press(field, 'Enter', { keyCode: 229 });
    await press(field, 'Enter', { isComposing: true });
    await press(field, 'Escape', { isComposing: true });
    expect(bridge.calls).toEqual([]);
  });

  it('Esc hides with give-back and clears the message', async () => {
    bridge.answers.hide_quick_capture = () => {
      throw 'window gone';
    };
    const { field } = await mount();
    await type(field, 'x');
    await press(field, 'Enter');
    await act(async () => vi.advanceTimersByTime(3000));
    await press(field, 'Escape');
    expect(bridge.calls.at(-1)).toEqual({ command: 'hide_quick_capture', args: { giveBack: true } });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('hides without give-back 250 ms after the window loses the focus, unless it comes back', async () => {
    const hasFocus = vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    const { field } = await mount();
    await act(async () => {
      window.dispatchEvent(new Event('blur'));
      vi.advanceTimersByTime(200);
      window.dispatchEvent(new Event('focus'));
      vi.advanceTimersByTime(1000);
    });
    expect(bridge.calls).toEqual([]);
    expect(document.activeElement).toBe(field);
    await act(async () => {
      window.dispatchEvent(new Event('blur'));
      vi.advanceTimersByTime(249);
    });
    expect(bridge.calls).toEqual([]);
    await act(async () => vi.advanceTimersByTime(1));
    expect(bridge.calls).toEqual([{ command: 'hide_quick_capture', args: { giveBack: false } }]);
    hasFocus.mockReturnValue(true);
    await act(async () => {
      window.dispatchEvent(new Event('blur'));
      vi.advanceTimersByTime(250);
    });
    expect(bridge.calls).toHaveLength(1);
  });

  it('stops listening and clears its timers when it unmounts', async () => {
    const { field, unmount } = await mount();
    await type(field, 'x');
    const before = vi.getTimerCount();
    await press(field, 'Enter');
    await act(async () => window.dispatchEvent(new Event('blur')));
    expect(vi.getTimerCount()).toBe(before + 2);
    unmount();
    expect(bridge.listeners('capture-result')).toBe(0);
    expect(vi.getTimerCount()).toBeLessThanOrEqual(before);
  });

  it('sends nothing in a browser', async () => {
    bridge.desktop = false;
    const { field } = await mount();
    await type(field, 'x');
    await press(field, 'Enter');
    await press(field, 'Escape');
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(bridge.listen).not.toHaveBeenCalled();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
