import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { graphemeCount } from '../text';
import { EmojiSheet, emojiPalette } from './emojiSheet';

beforeEach(() => setLanguage('en'));
afterEach(cleanup);

function sheet(emoji = '☕') {
  const anchor = createRef<HTMLButtonElement>();
  const handlers = { onPick: vi.fn(), onType: vi.fn(), onClose: vi.fn(), onLeave: vi.fn() };
  render(
    <>
      <button ref={anchor}>anchor</button>
      <button>elsewhere</button>
      <EmojiSheet emoji={emoji} anchor={anchor} {...handlers} />
    </>,
  );
  return { anchor, ...handlers };
}

describe('EmojiSheet', () => {
  it('offers the palette emoji, each one grapheme, with the current one pressed', () => {
    // The palette as listed has 59 emoji, though it is announced as 60.
    expect(emojiPalette).toHaveLength(59);
    expect([emojiPalette[0], emojiPalette[20], emojiPalette[58]]).toEqual(['🌅', '🍽️', '🎂']);
    expect(emojiPalette.every((e) => graphemeCount(e) === 1)).toBe(true);
    sheet('☕');
    const pressed = screen.getAllByRole('button', { pressed: true });
    expect(pressed.map((b) => b.textContent)).toEqual(['☕']);
  });

  it('types only a non-empty first cluster and keeps the field text', () => {
    const { onType } = sheet();
    const field = screen.getByRole('textbox', { name: 'Type an emoji' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: '🇰🇷x' } });
    expect(onType).toHaveBeenLastCalledWith('🇰🇷');
    expect(field.value).toBe('🇰🇷x');
    fireEvent.change(field, { target: { value: '' } });
    expect(onType).toHaveBeenCalledTimes(1);
  });

  it('closes from its close button and on a pointer-down outside, but not on the anchor', () => {
    const { onClose } = sheet();
    fireEvent.pointerDown(screen.getByRole('button', { name: 'anchor' }));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.pointerDown(screen.getByRole('button', { name: 'elsewhere' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('leaves when the focus moves outside, and picks with the focus back on the anchor', () => {
    const { onLeave, onPick, anchor } = sheet();
    screen.getByRole('button', { name: 'elsewhere' }).focus();
    expect(onLeave).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: '🎧' }));
    expect(onPick).toHaveBeenCalledWith('🎧');
    expect(document.activeElement).toBe(anchor.current);
  });
});
