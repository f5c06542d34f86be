import { RouteFrame } from '../../components/RouteFrame';

export function ProviderList() {
  return <RouteFrame name="settings-model-providers" />;
}
