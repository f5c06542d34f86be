import { RouteFrame } from '../../components/RouteFrame';

export function WorkflowsPage() {
  return <RouteFrame name="workflows" />;
}
