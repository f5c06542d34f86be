// Every setting's default as the native side declares it: a fresh settings file's values.

export { settingsDefaults } from './bridge/contract.gen';
