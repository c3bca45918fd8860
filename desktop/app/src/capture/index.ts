export {
  CAPTURE_BLUR_HIDE_MS,
  CAPTURE_MEMORY,
  CAPTURE_REPLY_TIMEOUT_MS,
  captureErrorText,
  newCaptureId,
  parseCaptureReply,
  parseCaptureText,
  type CaptureReason,
  type CaptureReply,
  type CaptureText,
} from './capture';
export { CaptureClient, type CaptureBridge } from './client';
export { ANSWER_FAILED_LOG, CaptureInbox, captureHandler, SAVE_FAILED_LOG, type CaptureHandler } from './inbox';
export { CaptureSave, captureReason, type CaptureOutcome } from './save';
export { QuickCaptureWindow, type QuickCaptureWindowProps } from './QuickCaptureWindow';
