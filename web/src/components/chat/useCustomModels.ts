import { useEffect, useState } from 'react';
import { readCustomModels, watchCustomModels, type CustomModel } from '../../lib/chat/customModels';

/** The CLI's custom model list, re-read whenever it changes here or in another window. */
export function useCustomModels(cli: string): CustomModel[] {
  const [state, setState] = useState<{ cli: string; models: CustomModel[] }>(() => ({
    cli,
    models: readCustomModels(cli),
  }));
  let current = state;
  if (state.cli !== cli) {
    current = { cli, models: readCustomModels(cli) };
    setState(current);
  }
  useEffect(() => watchCustomModels(cli, () => setState({ cli, models: readCustomModels(cli) })), [cli]);
  return current.models;
}
