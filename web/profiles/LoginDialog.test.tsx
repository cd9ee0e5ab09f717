import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LoginDialog } from "./LoginDialog";
import type { ProfileSummary } from "./types";

afterEach(cleanup);

const base: ProfileSummary = {
  id: "p",
  name: "Box",
  host: "h",
  port: 22,
  username: "ann",
  authType: "password",
  hasSecret: false,
};

function open(profile: ProfileSummary) {
  const onSubmit = vi.fn();
  const onClose = vi.fn();
  render(<LoginDialog profile={profile} onSubmit={onSubmit} onClose={onClose} />);
  return { onSubmit, onClose };
}

const field = (label: string) => screen.queryByLabelText(label) as HTMLInputElement | null;

describe("LoginDialog", () => {
  it("asks only for the password when the profile has a user name, and focuses it", () => {
    const { onSubmit } = open(base);
    expect(screen.getByText("Sign in — Box")).toBeTruthy();
    expect(field("Username")).toBeNull();
    expect(document.activeElement).toBe(field("Password"));
    fireEvent.click(screen.getByText("Connect"));
    expect(onSubmit).not.toHaveBeenCalled();
    fireEvent.change(field("Password")!, { target: { value: " pw " } });
    fireEvent.submit(field("Password")!);
    expect(onSubmit).toHaveBeenCalledWith({ username: "ann", password: " pw " });
  });

  it("asks for both, refuses a user name of blanks and trims the one sent", () => {
    const { onSubmit } = open({ ...base, username: "  " });
    expect(document.activeElement).toBe(field("Username"));
    fireEvent.change(field("Username")!, { target: { value: "   " } });
    fireEvent.change(field("Password")!, { target: { value: "pw" } });
    fireEvent.click(screen.getByText("Connect"));
    expect(onSubmit).not.toHaveBeenCalled();
    fireEvent.change(field("Username")!, { target: { value: "  bob " } });
    fireEvent.click(screen.getByText("Connect"));
    expect(onSubmit).toHaveBeenCalledWith({ username: "bob", password: "pw" });
  });

  it("asks only for the user name of a key-file profile and sends no password", () => {
    const { onSubmit } = open({ ...base, authType: "privateKey", username: "" });
    expect(field("Password")).toBeNull();
    fireEvent.change(field("Username")!, { target: { value: "root" } });
    fireEvent.click(screen.getByText("Connect"));
    expect(onSubmit).toHaveBeenCalledWith({ username: "root" });
  });

  it("closes on a click on the backdrop, not on one inside the dialog", () => {
    const { onClose } = open(base);
    fireEvent.click(field("Password")!);
    expect(onClose).not.toHaveBeenCalled();
    const backdrop = document.querySelector(".modal-backdrop")!;
    fireEvent.mouseDown(backdrop);
    fireEvent.mouseUp(backdrop);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
