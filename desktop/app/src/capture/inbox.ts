import { desktopBridge } from '../bridge';
import type { PlannerStore } from '../store/plannerStore';
import { CAPTURE_MEMORY, CAPTURE_TEXT_EVENT, PLANNER_LABEL, parseCaptureText, type CaptureReason } from './capture';
import type { CaptureBridge } from './client';
import { captureReason, save, type CaptureOutcome } from './save';

export type CaptureHandler = (text: string) => CaptureOutcome;

export const SAVE_FAILED_LOG = 'Dovrane could not save a quick capture';
export const ANSWER_FAILED_LOG = 'Dovrane could not answer a quick capture';

type Answer = CaptureReason | null;

/** The planner's end of quick capture: files each line once and answers the shell. */
export class CaptureInbox {
  readonly bridge: CaptureBridge;
  private handler: CaptureHandler | null = null;
  private listening = false;
  // Insertion-ordered, so the first key is the oldest answer.
  private readonly answered = new Map<string, Answer>();

  constructor(bridge: CaptureBridge = desktopBridge) {
    this.bridge = bridge;
  }

  async start(): Promise<void> {
    if (!this.bridge.isDesktop() || this.listening) return;
    this.listening = true;
    await this.bridge.listen(CAPTURE_TEXT_EVENT, (payload) => void this.receive(payload), { target: PLANNER_LABEL });
  }

  setHandler(handler: CaptureHandler): () => void {
    this.handler = handler;
    return () => {
      if (this.handler === handler) this.handler = null;
    };
  }

  async receive(payload: unknown): Promise<void> {
    const capture = parseCaptureText(payload);
    if (capture === null) return;
    let answer: Answer;
    if (this.answered.has(capture.id)) {
      answer = this.answered.get(capture.id) ?? null;
    } else {
      answer = this.run(capture.text);
      if (answer !== 'unavailable') this.remember(capture.id, answer);
    }
    try {
      await this.bridge.invoke('capture_result', { id: capture.id, ok: answer === null, reason: answer });
    } catch (error) {
      console.error(ANSWER_FAILED_LOG, error);
    }
  }

  private run(text: string): Answer {
    if (this.handler === null) return 'unavailable';
    try {
      return captureReason(this.handler(text));
    } catch (error) {
      console.error(SAVE_FAILED_LOG, error);
      return 'unavailable';
    }
  }

  private remember(id: string, answer: Answer): void {
    this.answered.set(id, answer);
    if (this.answered.size > CAPTURE_MEMORY) {
      const oldest = this.answered.keys().next().value;
      if (oldest !== undefined) this.answered.delete(oldest);
    }
  }
}

/** The handler the planner installs: files on its store only while this tab holds the planner lock. */
export function captureHandler(store: PlannerStore, guard: () => boolean): CaptureHandler {
  return (text) => (guard() ? save(store, text) : { kind: 'notSaved' });
}
