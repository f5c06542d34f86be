import { RouteFrame } from '../../components/RouteFrame';

export function ProviderEditor() {
  return <RouteFrame name="settings-model-provider-editor" />;
}
