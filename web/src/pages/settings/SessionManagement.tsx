import { RouteFrame } from '../../components/RouteFrame';

export function SessionManagement() {
  return <RouteFrame name="settings-session-management" />;
}
