import { localize, type Localize } from '../i18n';

/** The sync notices of the account sheet and the delete confirmations. */
export const SyncNoticeText = {
  footer: (t: Localize = localize) => t('프로필, 작업과 목록이 이 계정의 다른 기기와 맞춰져요.'),
  deletionReachesOtherDevices: (t: Localize = localize) => t('이 계정의 다른 기기에서도 삭제되고, 되돌릴 수 없어요.'),
  replacementPending: (t: Localize = localize) => t('이전 계정의 변경을 어떻게 할지 정해야 동기화돼요.'),
} as const;
