#!/usr/bin/env python3
"""Writes the control-mode block diagrams of the parameter page (plain SVG); run it after changing a diagram."""
import os

W, H = 640, 240
STYLE = ('<style>text{font-family:sans-serif;font-size:15px;fill:#202020}'
         '.box{fill:#eef4fb;stroke:#2f5d8a;stroke-width:2}'
         '.sum{fill:#ffffff;stroke:#2f5d8a;stroke-width:2}'
         '.line{stroke:#2f5d8a;stroke-width:2;fill:none;marker-end:url(#arrow)}'
         '.title{font-size:18px;font-weight:bold}</style>')
DEFS = ('<defs><marker id="arrow" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" '
        'orient="auto"><path d="M0,0 L10,5 L0,10 z" fill="#2f5d8a"/></marker></defs>')


def box(x, y, w, h, label):
    return (f'<rect class="box" x="{x}" y="{y}" width="{w}" height="{h}" rx="6"/>'
            f'<text x="{x + w / 2}" y="{y + h / 2 + 5}" text-anchor="middle">{label}</text>')


def summer(x, y):
    return (f'<circle class="sum" cx="{x}" cy="{y}" r="13"/>'
            f'<text x="{x}" y="{y + 5}" text-anchor="middle">+</text>')


def arrow(points):
    return '<polyline class="line" points="' + ' '.join(f'{x},{y}' for x, y in points) + '"/>'


def text(x, y, label, anchor='start', cls=''):
    c = f' class="{cls}"' if cls else ''
    return f'<text{c} x="{x}" y="{y}" text-anchor="{anchor}">{label}</text>'


def svg(body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" viewBox="0 0 {W} {H}">'
            + STYLE + DEFS + f'<rect width="{W}" height="{H}" fill="#ffffff"/>' + ''.join(body) + '</svg>\n')


def cascade(title, inputs, stages, output):
    """inputs feed a chain of controller stages ending in the motor."""
    body = [text(20, 30, title, cls='title')]
    y = 130
    x = 30
    body.append(text(x, y - 12, inputs[0]))
    x_sum = 140
    body.append(arrow([(x, y), (x_sum - 14, y)]))
    for i, stage in enumerate(stages):
        body.append(summer(x_sum, y))
        body.append(arrow([(x_sum + 13, y), (x_sum + 40, y)]))
        body.append(box(x_sum + 40, y - 25, 110, 50, stage))
        body.append(arrow([(x_sum + 150, y), (x_sum + 190, y)]))
        x_sum += 190
        if i + 1 < len(stages) and i + 1 < len(inputs):
            body.append(text(x_sum - 20, y - 50, inputs[i + 1], anchor='middle'))
            body.append(arrow([(x_sum, y - 45), (x_sum, y - 14)]))
    body.append(box(x_sum - 14, y - 25, 90, 50, output))
    body.append(arrow([(x_sum + 76, y), (x_sum + 76, y + 70), (140, y + 70), (140, y + 14)]))
    body.append(text(150, y + 62, 'feedback'))
    return svg(body)


DIAGRAMS = {
    'MIT.svg': svg([
        text(20, 30, 'MIT: torque = Kp(p_des - p) + Kd(v_des - v) + t_ff', cls='title'),
        text(20, 88, 'p_des'), arrow([(70, 84), (126, 84)]), summer(140, 84),
        box(180, 60, 90, 48, 'Kp'), arrow([(153, 84), (178, 84)]),
        text(20, 168, 'v_des'), arrow([(70, 164), (126, 164)]), summer(140, 164),
        box(180, 140, 90, 48, 'Kd'), arrow([(153, 164), (178, 164)]),
        arrow([(270, 84), (340, 84), (340, 112)]), arrow([(270, 164), (340, 164), (340, 136)]),
        summer(340, 124), text(340, 50, 't_ff', anchor='middle'), arrow([(340, 56), (340, 110)]),
        arrow([(353, 124), (420, 124)]), box(420, 100, 100, 48, 'motor'),
        arrow([(520, 124), (600, 124)]), text(560, 112, 'p, v', anchor='middle'),
    ]),
    'POS.svg': cascade('Position-velocity: p_des with speed limit v_des', ['p_des', 'v_des'],
                       ['position', 'speed'], 'motor'),
    'VEL.svg': cascade('Velocity: v_des', ['v_des'], ['speed'], 'motor'),
    'PVT.svg': cascade('PVT: p_des, speed limit v_des, current limit i_des', ['p_des', 'v_des'],
                       ['position', 'speed'], 'i ≤ i_des'),
    'CycleTORpic.svg': cascade('Periodic torque: t_des', ['t_des'], ['current'], 'motor'),
}

if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    for name, content in DIAGRAMS.items():
        with open(os.path.join(here, name), 'w', encoding='utf-8') as f:
            f.write(content)
