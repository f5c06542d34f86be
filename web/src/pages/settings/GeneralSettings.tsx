import { RouteFrame } from '../../components/RouteFrame';

export function GeneralSettings() {
  return <RouteFrame name="settings-general" />;
}
