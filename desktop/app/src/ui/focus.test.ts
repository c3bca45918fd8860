import { afterEach, describe, expect, it, vi } from 'vitest';
import { firstEnabledButton, tabbableWithin, trapTabKey } from './focus';
import { isComposingKey } from './keys';

afterEach(() => {
  document.body.innerHTML = '';
});

function container(html: string): HTMLElement {
  const element = document.createElement('div');
  element.innerHTML = html;
  document.body.append(element);
  return element;
}

function tab(shiftKey = false, key = 'Tab') {
  return { key, shiftKey, preventDefault: vi.fn() };
}

describe('trapTabKey', () => {
  it('does nothing for other keys, without a container or without controls', () => {
    const empty = container('<p>text</p><button disabled>off</button>');
    for (const [event, box] of [
      [tab(false, 'Enter'), empty],
      [tab(), null],
      [tab(), undefined],
      [tab(), empty],
    ] as const) {
      trapTabKey(event, box);
      expect(event.preventDefault).not.toHaveBeenCalled();
    }
  });

  it('from outside the controls goes to the first with Tab and to the last with Shift+Tab', () => {
    const box = container('<button>a</button><select aria-label="s"></select><a href="#x">link</a>');
    document.body.focus();
    const forward = tab();
    trapTabKey(forward, box);
    expect(forward.preventDefault).toHaveBeenCalledOnce();
    expect(document.activeElement?.textContent).toBe('a');
    (document.body as HTMLElement).focus();
    trapTabKey(tab(true), box);
    expect(document.activeElement?.textContent).toBe('link');
  });

  it('leaves out disabled, hidden, inert and out-of-order controls', () => {
    const box = container(
      [
        '<button>one</button>',
        '<fieldset disabled><input aria-label="in fieldset"></fieldset>',
        '<input type="hidden">',
        '<div inert><button>inert</button></div>',
        '<div hidden><textarea></textarea></div>',
        '<button style="visibility:hidden">invisible</button>',
        '<span tabindex="-1">script only</span>',
        '<a>no href</a>',
        '<span tabindex="0">custom</span>',
        '<textarea aria-label="notes"></textarea>',
      ].join(''),
    );
    expect(tabbableWithin(box).map((el) => el.getAttribute('aria-label') ?? el.textContent)).toEqual(['one', 'custom', 'notes']);
    expect(firstEnabledButton(box)?.textContent).toBe('one');
    expect(firstEnabledButton(null)).toBeNull();
  });
});

describe('isComposingKey', () => {
  it.each([
    [{ key: 'Enter' }, false],
    [{ key: 'Enter', isComposing: true }, true],
    [{ key: 'Enter', keyCode: 229 }, true],
    [{ key: 'Escape', nativeEvent: { isComposing: true } }, true],
    [{ key: 'Escape', keyCode: 27, nativeEvent: { isComposing: false } }, false],
  ])('%o composes: %s', (event, expected) => {
    expect(isComposingKey(event)).toBe(expected);
  });
});
