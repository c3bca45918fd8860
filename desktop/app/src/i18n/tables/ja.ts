import type { StringTable } from '../types';

// Japanese: plural entries have `other` only, since Japanese does not inflect for number.
export const ja: StringTable = {
  // Repeat rules and slots
  "%lld [개월] 마다 반복": { other: "%lld[か月]ごとに繰り返す" },
  "%lld [년] 마다 반복": { other: "%lld[年]ごとに繰り返す" },
  "%lld [일] 마다 반복": { other: "%lld[日]ごとに繰り返す" },
  "%lld [주] 마다 반복": { other: "%lld[週間]ごとに繰り返す" },

  // Review of remaining tasks
  "%lld개를 %@로 옮기기": "%2$@に移動（%1$lld件）",

  // Task editor, repeat editor and icons
  "하위 작업 %lld (%lld개 중)": "サブタスク %lld/%lld",

  // Profiles, lists and list view
  "%lld개 완료 · %lld개 남음": "完了%1$lld件 · 残り%2$lld件",
  "list.edit.title": "リストを編集",
  "할 일": "やること",

  // Account, sign-in and sync
  "%lld시간 전 동기화됨": "%lld時間前に同期",
  "로그아웃하면 이 기기의 프로필, 작업과 목록이 지워져요. 다시 로그인하면 계정에 저장된 내용이 돌아와요.": "サインアウトすると、このデバイスのプロフィール、タスク、リストが消去されます。もう一度サインインすると、アカウントに保存された内容が戻ります。",
  "로그인하면 프로필·작업·목록이 이 계정의 다른 기기와 맞춰져요.": "サインインすると、プロフィール・タスク・リストがこのアカウントの他のデバイスと同期されます。",

  // Work mode: focus, floating timer and alerts
  "%@ 기준으로 알려 드려요 · %@": "%1$@を基準に通知します · %2$@",
  "Dovrane 끝내기": "Dovraneを終了",
  "focus.pause": "一時停止",
  "focus.resume": "再開",
  "notification.moment.end": "終了",
  "notification.moment.middle": "中間",
  "notification.moment.separator": "、",
  "notification.moment.start": "開始",
  "집중": "集中",

  // Shared words
  "확인": "OK",
};
