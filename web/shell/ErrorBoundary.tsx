// Catches a rendering failure of its content and offers to render it again.
import { Component, type ReactNode } from "react";
import { getLocale, translate } from "../i18n";

interface ErrorBoundaryProps {
  children: ReactNode;
}

interface ErrorBoundaryState {
  error: unknown;
  failed: boolean;
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    return { error, failed: true };
  }

  private retry = () => this.setState({ error: null, failed: false });

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="error-boundary">
        <div className="error-banner">{String(this.state.error)}</div>
        <button type="button" className="btn" onClick={this.retry}>
          {translate(getLocale(), "common.retry")}
        </button>
      </div>
    );
  }
}
