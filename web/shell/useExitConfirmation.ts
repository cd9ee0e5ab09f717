// Every close request of the window passes through a native confirmation.
import { useEffect } from "react";
import { appWindow, message } from "../host";
import { getLocale, translate } from "../i18n";

/** Asks the user and destroys the window only when they pick Exit. */
export function useExitConfirmation(): void {
  useEffect(() => {
    const state = { busy: false, disposed: false };

    const onCloseRequested = async (event: { preventDefault(): void }) => {
      event.preventDefault();
      // A request that arrives while the confirmation is showing is dropped.
      if (state.busy || state.disposed) return;
      state.busy = true;
      try {
        const locale = getLocale();
        const okLabel = translate(locale, "menu.exit");
        const answer = await message(translate(locale, "exit.message"), {
          title: translate(locale, "exit.title"),
          kind: "warning",
          okLabel,
          cancelLabel: translate(locale, "common.cancel"),
        });
        if (answer === okLabel && !state.disposed) await appWindow.destroy();
      } catch (error) {
        console.error("Exit confirmation failed", error);
      } finally {
        state.busy = false;
      }
    };

    const registration = appWindow.onCloseRequested(onCloseRequested);
    registration.catch((error) => console.error("Could not register exit confirmation", error));
    return () => {
      state.disposed = true;
      registration.then(
        (unlisten) => unlisten(),
        () => {},
      );
    };
  }, []);
}
