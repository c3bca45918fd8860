import { desktopBridge, type DesktopBridge, type UnlistenFn } from '../bridge';
import { CAPTURE_LABEL, CAPTURE_RESULT_EVENT, parseCaptureReply, type CaptureReply } from './capture';

export type CaptureBridge = Pick<DesktopBridge, 'isDesktop' | 'invoke' | 'listen'>;

const NOTHING: UnlistenFn = () => {};

/** The capture page's link to the shell; every call does nothing in a browser. */
export class CaptureClient {
  constructor(readonly bridge: CaptureBridge = desktopBridge) {}

  async submit(id: string, text: string): Promise<void> {
    if (!this.bridge.isDesktop()) return;
    await this.bridge.invoke('capture_submit', { id, text });
  }

  async onResult(callback: (reply: CaptureReply) => void): Promise<UnlistenFn> {
    if (!this.bridge.isDesktop()) return NOTHING;
    return this.bridge.listen(
      CAPTURE_RESULT_EVENT,
      (payload) => {
        const reply = parseCaptureReply(payload);
        if (reply !== null) callback(reply);
      },
      { target: CAPTURE_LABEL },
    );
  }

  async hide(giveBack: boolean): Promise<void> {
    if (!this.bridge.isDesktop()) return;
    await this.bridge.invoke('hide_quick_capture', { giveBack });
  }

  async openPlanner(): Promise<void> {
    if (!this.bridge.isDesktop()) return;
    await this.bridge.invoke('show_planner');
  }
}
