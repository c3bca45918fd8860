import type { StringTables } from '../types';

// The words of the system the desktop app runs on. The tables' keys (and the Korean source texts
// other code quotes) keep the original wording; only what the user reads says "this computer",
// "the system" and the Linux key names.
const CONFIG_FOLDER = '~/.config/com.talveno.dovrane.desktop';

export const linuxWords: { readonly [L in keyof StringTables]: Readonly<Record<string, string>> } = {
  ko: {
    'macOS가 이미 쓰는 단축키예요': '시스템이 이미 쓰는 단축키예요',
    '⌃, ⌥, ⌘ 중 하나와 함께 눌러 주세요': 'Ctrl, Alt, Super 중 하나와 함께 눌러 주세요',
    '시스템 설정에서 캘린더 접근을 허용해 주세요': `캘린더 접근을 허용하려면 ${CONFIG_FOLDER} 폴더의 calendar-access 파일을 지워 주세요. 그러면 다시 물어봐요.`,
    '이 Mac에 캘린더가 없어요': '이 컴퓨터에 캘린더가 없어요',
    '이 Mac에서 작업 알림 받기': '이 컴퓨터에서 작업 알림 받기',
    '캘린더를 읽을 수 없어요. 이 Mac의 관리 설정이 캘린더 접근을 막고 있어요.': '캘린더를 읽을 수 없어요. 이 컴퓨터의 관리 설정이 캘린더 접근을 막고 있어요.',
    '플래너에 보여 드리고 회의 전에 알려 드리려고 캘린더 일정을 읽어요. 이 Mac 안에서만 읽어요.':
      '플래너에 보여 드리고 회의 전에 알려 드리려고 캘린더 일정을 읽어요. 이 컴퓨터 안에서만 읽어요.',
    '↩ 저장 · esc 닫기': 'Enter 저장 · esc 닫기',
  },
  en: {
    'macOS가 이미 쓰는 단축키예요': 'The system already uses this shortcut',
    '⌃, ⌥, ⌘ 중 하나와 함께 눌러 주세요': 'Include Ctrl, Alt or Super',
    '시스템 설정에서 캘린더 접근을 허용해 주세요': `To allow calendar access, delete the file calendar-access in ${CONFIG_FOLDER}; Dovrane then asks again.`,
    '이 Mac에 캘린더가 없어요': 'There are no calendars on this computer',
    '이 Mac에서 작업 알림 받기': 'Get task alerts on this computer',
    '캘린더를 읽을 수 없어요. 이 Mac의 관리 설정이 캘린더 접근을 막고 있어요.': "Calendars can't be read. This computer's management settings block calendar access.",
    '플래너에 보여 드리고 회의 전에 알려 드리려고 캘린더 일정을 읽어요. 이 Mac 안에서만 읽어요.':
      'Dovrane reads your calendar events to show them in your planner and remind you before meetings, only on this computer.',
    '↩ 저장 · esc 닫기': 'Enter Save · esc Close',
  },
  ja: {
    'macOS가 이미 쓰는 단축키예요': 'システムがすでに使っているショートカットです',
    '⌃, ⌥, ⌘ 중 하나와 함께 눌러 주세요': 'Ctrl、Alt、Superのいずれかと一緒に押してください',
    '시스템 설정에서 캘린더 접근을 허용해 주세요': `カレンダーへのアクセスを許可するには、${CONFIG_FOLDER} にあるファイル calendar-access を削除してください。その後、もう一度確認します。`,
    '이 Mac에 캘린더가 없어요': 'このコンピュータにはカレンダーがありません',
    '이 Mac에서 작업 알림 받기': 'このコンピュータでタスクの通知を受け取る',
    '캘린더를 읽을 수 없어요. 이 Mac의 관리 설정이 캘린더 접근을 막고 있어요.': 'カレンダーを読み込めません。このコンピュータの管理設定でカレンダーへのアクセスがブロックされています。',
    '플래너에 보여 드리고 회의 전에 알려 드리려고 캘린더 일정을 읽어요. 이 Mac 안에서만 읽어요.':
      'プランナーに表示し、会議の前にお知らせするために、カレンダーの予定を読み込みます。読み込みはこのコンピュータの中だけで行います。',
    '↩ 저장 · esc 닫기': 'Enter 保存 · esc 閉じる',
  },
};
