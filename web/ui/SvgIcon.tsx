// An inline icon from SVG text (the page's own embedded icons only).

export interface SvgIconProps {
  svg: string;
  size?: number;
  className?: string;
}

export function SvgIcon({ svg, size = 15, className }: SvgIconProps) {
  return (
    <span
      className={className ? `svg-icon ${className}` : "svg-icon"}
      style={{ width: size, height: size }}
      aria-hidden="true"
      dangerouslySetInnerHTML={{ __html: svg }}
    />
  );
}
