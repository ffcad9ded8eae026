"""The table of one benchmark run, its ratios to this client, and the targets it is held to."""

from dataclasses import dataclass

import benchdata
import drivebench
import peers
import restartresume

PART_SIZE_MIB = 32      # the multipart uploader's part size for files up to 312.5 GiB
STALL_FIGURE = 'longest event-loop stall'
STALL_LIMIT_MS = 50.0
SMALL_FILES_RSS_MIB = 150


@dataclass
class Row:
    workload: str
    tool: str
    wall_s: float
    cpu_s: float
    rss_mib: float
    runs: int


@dataclass
class Figure:
    name: str
    value: float
    unit: str


@dataclass
class Target:
    text: str
    met: bool
    detail: str


class Report:
    def __init__(self, sizes, rounds, rows, failures, figures, machine):
        self.sizes = sizes
        self.rounds = rounds
        self.rows = rows
        self.failures = failures
        self.figures = figures
        self.machine = machine
        self.by_key = {(r.workload, r.tool): r for r in rows}

    def ours(self, workload):
        return self.by_key.get((workload, drivebench.OURS if workload in drivebench.WORKLOADS else peers.OURS))

    def peers_of(self, workload):
        ours = (peers.OURS, peers.OURS_4_IN_FLIGHT)
        return [r for r in self.rows if r.workload == workload and r.tool not in ours]

    # --- targets

    def targets(self):
        found = []

        def add(text, ours, others, check, describe):
            if ours is None or not others:
                return
            found.append(Target(text, check(ours, others), describe(ours, others)))

        def row(workload, tool):
            return self.by_key.get((workload, tool))

        for workload in (peers.UPLOAD_LARGE, peers.UPLOAD_SINGLE, peers.DOWNLOAD_LARGE):
            label = peers.workload_label(workload, self.sizes)
            aws, rclone = row(workload, 'aws'), row(workload, 'rclone')
            if aws:
                add(f'{label}: CPU at most half of the AWS CLI\'s', self.ours(workload), [aws],
                    lambda o, p: o.cpu_s <= 0.5 * p[0].cpu_s,
                    lambda o, p: f'{o.cpu_s:.2f} s vs {p[0].cpu_s:.2f} s ({o.cpu_s / p[0].cpu_s:.2f}×)')
            if rclone:
                add(f'{label}: CPU no more than rclone\'s', self.ours(workload), [rclone],
                    lambda o, p: o.cpu_s <= p[0].cpu_s,
                    lambda o, p: f'{o.cpu_s:.2f} s vs {p[0].cpu_s:.2f} s ({o.cpu_s / p[0].cpu_s:.2f}×)')

        for workload in (peers.LIST_FLAT, peers.LIST_FOLDER):
            label = peers.workload_label(workload, self.sizes)
            aws = row(workload, 'aws')
            if aws:
                add(f'{label}: CPU at most 1/5 of the AWS CLI\'s', self.ours(workload), [aws],
                    lambda o, p: o.cpu_s <= p[0].cpu_s / 5,
                    lambda o, p: f'{o.cpu_s:.2f} s vs {p[0].cpu_s:.2f} s ({o.cpu_s / p[0].cpu_s:.2f}×)')
            add(f'{label}: wall within 10 % of the fastest peer', self.ours(workload), self.peers_of(workload),
                lambda o, p: o.wall_s <= 1.1 * min(r.wall_s for r in p),
                lambda o, p: self._versus_fastest(o, p))

        large = peers.UPLOAD_LARGE
        label = peers.workload_label(large, self.sizes)
        curl = row(large, 'curl')
        if curl:
            add(f'{label}: wall within 1.2× of curl\'s single PUT', self.ours(large), [curl],
                lambda o, p: o.wall_s <= 1.2 * p[0].wall_s,
                lambda o, p: f'{o.wall_s:.2f} s vs {p[0].wall_s:.2f} s ({o.wall_s / p[0].wall_s:.2f}×)')
        limit = PART_SIZE_MIB + 64
        ours = self.ours(large)
        if ours:
            found.append(Target(f'{label}: peak memory at most part size + 64 MiB ({limit} MiB)',
                                ours.rss_mib <= limit, f'{ours.rss_mib:.1f} MiB'))

        small = peers.UPLOAD_SMALL
        add(f'{peers.workload_label(small, self.sizes)}: wall no worse than the fastest peer', self.ours(small),
            self.peers_of(small), lambda o, p: o.wall_s <= min(r.wall_s for r in p),
            lambda o, p: self._versus_fastest(o, p))
        ours = self.ours(small)
        if ours:
            found.append(Target(f'{peers.workload_label(small, self.sizes)}: peak memory under {SMALL_FILES_RSS_MIB} MiB',
                                ours.rss_mib < SMALL_FILES_RSS_MIB, f'{ours.rss_mib:.1f} MiB'))

        found += drivebench.targets(self, Target, {w: self.ours(w) for w in peers.WORKLOADS})

        for figure in self.figures:
            if figure.name == restartresume.RESENT_FIGURE:
                found.append(Target(f'{restartresume.NAME}: a {benchdata.size_text(self.sizes.large)} upload killed at '
                                    f'50 % sends at most one part again', figure.value <= 1, f'{figure.value:.0f}'))
            if figure.name == STALL_FIGURE:
                found.append(Target(f'{STALL_FIGURE} while a {self.sizes.listing:,}-entry folder loads and sorts: '
                                    f'under {STALL_LIMIT_MS:.0f} ms', figure.value < STALL_LIMIT_MS,
                                    f'{figure.value:.1f} ms'))
        return found

    @staticmethod
    def _versus_fastest(ours, others):
        fastest = min(others, key=lambda r: r.wall_s)
        return f'{ours.wall_s:.2f} s vs {fastest.tool} {fastest.wall_s:.2f} s ({ours.wall_s / fastest.wall_s:.2f}×)'

    # --- output

    def text(self):
        lines = [f'Median of {self.rounds} round(s); × = the tool\'s figure divided by this client\'s '
                 f'(above 1: this client uses less).', '']
        header = f'{"workload":<48} {"tool":<14} {"wall s":>8} {"×":>6} {"CPU s":>8} {"×":>6} {"peak MiB":>9} {"×":>6}'
        lines += [header, '-' * len(header)]
        table = [(w, peers.workload_label(w, self.sizes), peers.TOOLS) for w in peers.WORKLOADS]
        table += [(w, drivebench.workload_label(w, self.sizes), drivebench.TOOLS) for w in drivebench.WORKLOADS]
        for workload, label, tools in table:
            ours = self.ours(workload)
            for tool in tools:
                r = self.by_key.get((workload, tool))
                if r is None and (workload, tool) not in self.failures:
                    continue
                if r is None:
                    lines.append(f'{label:<48} {tool:<14} failed: {self.failures[(workload, tool)]}')
                else:
                    lines.append(f'{label:<48} {tool:<14} {r.wall_s:8.2f} {self._ratio(r.wall_s, ours and ours.wall_s)}'
                                 f' {r.cpu_s:8.2f} {self._ratio(r.cpu_s, ours and ours.cpu_s)}'
                                 f' {r.rss_mib:9.1f} {self._ratio(r.rss_mib, ours and ours.rss_mib)}')
                label = ''
        if self.figures:
            lines += ['', 'This client on its own:']
            lines += [f'  {f.name:<40} {f.value:>12,.1f} {f.unit}' for f in self.figures]
        targets = self.targets()
        if targets:
            lines += ['', 'Targets:']
            lines += [f'  [{"met" if t.met else "MISSED"}] {t.text}: {t.detail}' for t in targets]
        m = self.machine
        lines += ['', f'Machine: {m["cpu"]}, {m["cores"]} cores, {m["memory"]} memory, Linux {m["kernel"]}; '
                      f'load average {m["load_average_at_start"]} at the start, {m.get("load_average_at_end", "?")} '
                      f'at the end; {m.get("minutes", "?")} minutes.']
        lines += ['Tools: ' + '; '.join(m['tools'].values())]
        return '\n'.join(lines)

    @staticmethod
    def _ratio(value, ours):
        if not ours:
            return f'{"":>6}'
        return f'{value / ours:6.2f}'

    def _json_row(self, r):
        row = {'workload': r.workload, 'tool': r.tool, 'wall_s': round(r.wall_s, 3), 'cpu_s': round(r.cpu_s, 3),
               'rss_mib': round(r.rss_mib, 1)}
        ours = self.ours(r.workload)
        if ours:
            for name, value, base in (('wall', r.wall_s, ours.wall_s), ('cpu', r.cpu_s, ours.cpu_s),
                                      ('rss', r.rss_mib, ours.rss_mib)):
                row[name + '_ratio'] = round(value / base, 3) if base else None
        return row

    def json(self):
        return {
            'rounds': self.rounds,
            'sizes': {'listing_entries': self.sizes.listing, 'large_bytes': self.sizes.large,
                      'single_bytes': self.sizes.single, 'small_files': self.sizes.small_files,
                      'small_file_bytes': self.sizes.small_size},
            'rows': [self._json_row(r) for r in self.rows],
            'failures': [{'workload': w, 'tool': t, 'error': e} for (w, t), e in self.failures.items()],
            'figures': [{'name': f.name, 'value': f.value, 'unit': f.unit} for f in self.figures],
            'targets': [{'target': t.text, 'met': t.met, 'detail': t.detail} for t in self.targets()],
            'machine': self.machine,
        }
