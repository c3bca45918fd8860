import { currentLanguage, type Language } from '../i18n';

// Texts of the local-emulator sign-in, which the planner's shared string table does not carry.
const TEXTS = {
  testAccount: { ko: '테스트 계정 이메일', en: 'Test account e-mail', ja: 'テストアカウントのメールアドレス' },
  browserNotStarted: {
    ko: '브라우저를 열지 못했어요. 이 주소를 브라우저에서 열어 주세요:',
    en: "Couldn't open the browser. Open this address in your browser:",
    ja: 'ブラウザを開けませんでした。このアドレスをブラウザで開いてください:',
  },
} as const satisfies Record<string, Record<Language, string>>;

export type AccountTextKey = keyof typeof TEXTS;

export function accountText(key: AccountTextKey, language: Language = currentLanguage()): string {
  return TEXTS[key][language];
}
