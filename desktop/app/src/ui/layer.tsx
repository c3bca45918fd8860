import { createContext, useContext, type CSSProperties, type KeyboardEventHandler, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

// How many modal layers enclose this one in the component tree. A dialog mounted in the
// same commit as the sheet that holds it lands before it in the body, so the depth, not
// the document order, keeps it on top.
const LayerDepth = createContext(0);

export interface ModalLayerProps {
  /** Called by a click on the scrim; absent when the scrim does nothing. */
  onScrim?: () => void;
  onKeyDown?: KeyboardEventHandler<HTMLDivElement>;
  children: ReactNode;
}

/**
 * The full-window layer every dialog, sheet and prompt renders into, on the document body.
 * Layers stack in the order they are rendered; the page below stays as it is.
 */
export function ModalLayer({ onScrim, onKeyDown, children }: ModalLayerProps) {
  const depth = useContext(LayerDepth);
  const style = depth === 0 ? undefined : ({ '--layer-depth': depth } as CSSProperties);
  return createPortal(
    <div className="scope-layer" data-depth={depth} style={style} onKeyDown={onKeyDown}>
      {/* Pressing the scrim must not move the focus out of the dialog onto the page. */}
      <div className="scope-scrim" aria-hidden="true" onMouseDown={(event) => event.preventDefault()} onClick={onScrim} />
      <LayerDepth.Provider value={depth + 1}>{children}</LayerDepth.Provider>
    </div>,
    document.body,
  );
}

/** The layer shown on top: the deepest, and of equal depth the last one rendered. */
export function topmostLayer(doc: Document): Element | null {
  let top: Element | null = null;
  let topDepth = -1;
  for (const layer of Array.from(doc.querySelectorAll('.scope-layer'))) {
    const depth = Number(layer.getAttribute('data-depth') ?? 0);
    if (depth >= topDepth) {
      top = layer;
      topDepth = depth;
    }
  }
  return top;
}
