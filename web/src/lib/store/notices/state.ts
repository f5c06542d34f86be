// The notices' state: the floating notifications the workbench shows over its views.

export interface FloatingNotification {
  id: string;
  eyebrow: string;
  title: string;
  message: string;
  tone: string;
}

export interface NoticesState {
  floatingNotifications: FloatingNotification[];
}

export interface NoticeActions {
  upsertFloatingNotification(item: FloatingNotification): void;
  removeFloatingNotification(id: string): void;
}

export function initialNoticesState(): NoticesState {
  return { floatingNotifications: [] };
}
