import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import { setLocale } from "../i18n";
import { AboutDialog } from "./AboutDialog";
import { UpdateDialog } from "./UpdateDialog";
import { checkUpdate, productPageUrl, type UpdateInfo } from "./updateApi";

const offer = (over: Partial<UpdateInfo> = {}): UpdateInfo => ({
  kind: "update",
  latestVersion: "0.2.0",
  releaseDate: "2026-12-01",
  notesZh: "修复",
  notesEn: "Fixes\n  and   more",
  ...over,
});

/** A check answer the test releases when it wants. */
function heldAnswer() {
  let release!: (v: UpdateInfo | string) => void;
  const answer = new Promise<UpdateInfo | string>((r) => (release = r));
  return { answer, release };
}

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on("opener.open_url", () => null);
});
afterEach(() => {
  cleanup();
  host.restore();
  setLocale("en");
  localStorage.clear();
});

const flush = () => act(async () => {});
const button = (name: string) => screen.getByRole("button", { name });

describe("checkUpdate", () => {
  it.each([
    ["en", "en-US"],
    ["zh", "zh-CN"],
  ] as const)("sends the interface language of locale %s as %s", async (locale, uiLanguage) => {
    setLocale(locale);
    host.on("check_update", () => ({ kind: "latest" }));
    await checkUpdate(true);
    expect(host.calls).toContainEqual({ cmd: "check_update", args: { manual: true, uiLanguage } });
  });
});

describe("UpdateDialog", () => {
  it("shows the version, the date and the notes as plain text of the interface language", () => {
    render(<UpdateDialog info={offer({ notesEn: "<b>bold</b>\n  two" })} onClose={() => {}} />);
    expect(screen.getByRole("heading").textContent).toBe("New version 0.2.0 available");
    expect(document.querySelector(".update-date")?.textContent).toBe("Released on 2026-12-01");
    const notes = document.querySelector(".update-notes")!;
    expect(notes.textContent).toBe("<b>bold</b>\n  two");
    expect(notes.querySelector("b")).toBeNull();
  });

  it.each([
    ["zh with only English notes", "zh", offer({ notesZh: "" }), null],
    ["zh", "zh", offer(), "修复"],
    ["no date", "en", offer({ releaseDate: "" }), "Fixes\n  and   more"],
  ] as const)("%s", (_, locale, info, notes) => {
    setLocale(locale);
    render(<UpdateDialog info={info} onClose={() => {}} />);
    expect(document.querySelector(".update-notes")?.textContent ?? null).toBe(notes);
    expect(document.querySelector(".update-date") !== null).toBe(info.releaseDate !== "");
  });

  it.each([
    ["takes the focus when the user's check opened it", true, "Remind Me Later"],
    ["leaves it where the user types when it pops up by itself", false, "typing"],
  ])("%s", (_, takeFocus, focused) => {
    const typing = document.createElement("textarea");
    typing.textContent = "typing";
    document.body.appendChild(typing);
    typing.focus();
    render(<UpdateDialog info={offer()} takeFocus={takeFocus} onClose={() => {}} />);
    expect(document.activeElement!.textContent).toBe(focused);
    expect(screen.getByRole("dialog").getAttribute("aria-labelledby")).toBe(
      screen.getByRole("heading").id,
    );
    typing.remove();
  });

  it("Remind Me Later stores nothing; Ignore sends the version without waiting; Download opens the page", async () => {
    const onClose = vi.fn();
    const { unmount } = render(<UpdateDialog info={offer()} onClose={onClose} />);
    fireEvent.click(button("Remind Me Later"));
    expect(host.calls).toEqual([]);
    expect(onClose).toHaveBeenCalledTimes(1);

    host.on("ignore_update", () => {
      throw "io error: disk full";
    });
    fireEvent.click(button("Ignore This Version"));
    expect(onClose).toHaveBeenCalledTimes(2);
    await flush();
    expect(host.calls).toContainEqual({ cmd: "ignore_update", args: { version: "0.2.0" } });

    fireEvent.click(button("Download Installer"));
    expect(onClose).toHaveBeenCalledTimes(3);
    await flush();
    expect(host.calls.at(-1)?.args).toEqual({ url: productPageUrl });
    unmount();
  });
});

describe("AboutDialog", () => {
  const open = (autoCheck: boolean) => {
    const onClose = vi.fn();
    const onUpdateFound = vi.fn();
    render(<AboutDialog autoCheck={autoCheck} onClose={onClose} onUpdateFound={onUpdateFound} />);
    return { onClose, onUpdateFound };
  };
  const status = () => document.querySelector(".about-check-status")?.textContent;

  it("shows the version and the credits, and checks nothing when opened from About", async () => {
    open(false);
    expect(screen.getByText("Version 0.1.36")).toBeTruthy();
    expect(screen.getByText("Linux command data: tldr-pages (CC-BY 4.0)")).toBeTruthy();
    await flush();
    expect(host.calls).toEqual([]);
    expect(status()).toBe("");
  });

  it.each([
    ["latest", { kind: "latest" }, "You are up to date"],
    ["throttled", { kind: "throttled" }, "You are up to date"],
    ["failed", { kind: "failed" }, "Check failed. Please try again later"],
    ["a rejected call", "http error: builder error", "Check failed. Please try again later"],
  ])("a manual check answered %s shows its status", async (_, answer, text) => {
    host.on("check_update", () => {
      if (typeof answer === "string") throw answer;
      return answer;
    });
    open(false);
    fireEvent.click(button("Check for Updates"));
    expect(status()).toBe("Checking…");
    await flush();
    expect(status()).toBe(text);
  });

  it("opened from Check for Updates it checks at once; the button is blocked while it runs", async () => {
    const held = heldAnswer();
    host.on("check_update", () => held.answer);
    const { onClose, onUpdateFound } = open(true);
    expect(status()).toBe("Checking…");
    expect((button("Check for Updates") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(button("Check for Updates"));
    await flush();
    expect(host.calls.filter((c) => c.cmd === "check_update")).toHaveLength(1);
    held.release(offer());
    await flush();
    expect(onUpdateFound).toHaveBeenCalledWith(offer());
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("the backdrop closes it, a click inside does not, and a check outlives the box", async () => {
    const held = heldAnswer();
    host.on("check_update", () => held.answer);
    const { onClose, onUpdateFound } = open(true);
    fireEvent.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    const backdrop = document.querySelector(".modal-backdrop")!;
    fireEvent.mouseDown(backdrop);
    fireEvent.mouseUp(backdrop);
    expect(onClose).toHaveBeenCalledOnce();
    cleanup();
    held.release(offer());
    await flush();
    expect(onUpdateFound).toHaveBeenCalledOnce();
    // The box it belonged to is gone: closing now would close a box opened since.
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("the page link opens in the system browser, not in the window", async () => {
    open(false);
    const link = screen.getByText(productPageUrl);
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    await flush();
    expect(host.calls.at(-1)?.args).toEqual({ url: productPageUrl });
  });
});
