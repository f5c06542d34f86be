import { RouteFrame } from '../../components/RouteFrame';

export function AutomationCenter() {
  return <RouteFrame name="automation" />;
}
