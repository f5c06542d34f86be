/** Frame of the sidebar. */
export function Sidebar() {
  return (
    <aside className="sidebar h-full w-14 shrink-0 border-r border-[var(--color-border)] bg-[var(--color-surface)]" />
  );
}
