/** The empty frame a routed view fills. */
export function RouteFrame({ name }: { name: string }) {
  return <section className="h-full w-full" data-route-frame={name} />;
}
