export {
  ALREADY_INSTALLING,
  CHECK_FAILED_LOG,
  INSTALL_FAILED_LOG,
  UPDATE_CHECK_PERIOD_MS,
  UpdaterClient,
  type UpdateBridge,
  type UpdateStatus,
} from './updaterClient';
export { UpdateBanner, UpdateSection, type UpdateViewProps } from './views';
