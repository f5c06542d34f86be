/** Frame of the floating notification stack. */
export function NotificationStack() {
  return <div className="app-notification-stack pointer-events-none fixed right-4 bottom-4 z-50" />;
}
