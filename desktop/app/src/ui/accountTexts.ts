import type { Localize } from '../i18n';

// The account dialogs' texts, each member taking the text lookup: the dialogs here show them,
// and the account session, which asks the questions, names them by these types.

/** The question the session asks before a sign-out. */
export type SignOutQuestion =
  | { readonly type: 'clean' }
  | { readonly type: 'unsynced'; readonly count: number }
  | { readonly type: 'needsUpdate'; readonly count: number };

/** Another account's unsent changes found on the device by the signed-in account. */
export interface ReplacementPrompt {
  readonly uid?: string;
  readonly count: number;
}

export const SignOutPrompt = {
  confirm: (t: Localize) =>
    t('로그아웃하면 이 기기의 프로필, 작업과 목록이 지워져요. 다시 로그인하면 계정에 저장된 내용이 돌아와요.'),
  confirmKeepingData: (t: Localize) => t('로그아웃해도 이 기기에 남아 있는 이전 계정의 변경은 지워지지 않아요.'),
  signOut: (t: Localize) => t('로그아웃'),
  signOutAnyway: (t: Localize) => t('그래도 로그아웃'),
  cancel: (t: Localize) => t('취소'),
  title(question: SignOutQuestion, t: Localize): string | null {
    switch (question.type) {
      case 'clean':
        return null;
      case 'unsynced':
        return t('아직 저장하지 못한 변경이 있어요');
      case 'needsUpdate':
        return t('앱을 업데이트해야 올릴 수 있는 변경이 있어요');
    }
  },
  message(question: SignOutQuestion, t: Localize): string | null {
    switch (question.type) {
      case 'clean':
        return null;
      case 'unsynced':
        return t('변경 %lld건을 계정에 올리지 못했어요. 지금 로그아웃하면 그 변경은 사라져요.', question.count);
      case 'needsUpdate':
        return t('변경 %lld건은 앱을 업데이트한 뒤에 올릴 수 있어요. 지금 로그아웃하면 그 변경은 사라져요.', question.count);
    }
  },
} as const;

export const ReplacementPromptText = {
  title: (t: Localize) => t('이전 계정의 변경이 남아 있어요'),
  proceed: (t: Localize) => t('계속'),
  cancel: (t: Localize) => t('로그아웃하고 기기 데이터 유지'),
  message: (count: number, t: Localize) =>
    t('이 기기에는 이전 계정에 올리지 못한 변경 %lld건이 있어요. 계속하면 그 변경은 사라져요.', count),
} as const;
